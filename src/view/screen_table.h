// The viewing side's replicas of the shared screens, indexed 0 to 16 by the participant ID of the
// showing participant, and the handler of the screen messages that keep them: a description
// creates (or re-creates) a replica, an update is decompressed and its blocks written into the
// buffer of their depth, a closed message removes the replica. Updates for a screen without a
// replica ask the showing side for a full refresh, at most once per 10 seconds.
//
// Everything in a message is checked before use: the index, the announced sizes against what the
// replica can hold, every block and record against its buffer. A malformed update is dropped whole.
//
// HandleScreenMessage runs on the message thread. The viewer lock is held while a block is written
// and while a reader (the viewer's paint, a snapshot) looks at the buffers.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/screen_types.h"
#include "screen/block_codec.h"
#include "screen/reference_codec.h"
#include "screen/screen_record.h"
#include "view/repaint_sink.h"

namespace vqr::view {

inline constexpr int kScreenTableSize = 17;

class ScreenTable {
 public:
  struct Options {
    // Whether the viewing side runs; messages arriving while it does not are dropped after one
    // grace wait. Unset: always running.
    std::function<bool()> side_running;
    std::chrono::milliseconds grace{500};
    std::chrono::milliseconds refresh_interval{10000};
    // Unset: std::chrono::steady_clock.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // Called on the message thread after a reference update (codec 2) was written into replica
    // `index`, with its header and the decoder holding the areas' old and new content. May be
    // empty.
    std::function<void(int32_t index, const screen::ReferenceHeader& header,
                       const screen::ReferenceDecoder& decoded)>
        reference_applied;
  };

  // All pointers must outlive the table.
  ScreenTable(screen::BlockCodec* block_codec, RepaintSink* sink, RefreshRequester* refresher,
              Options options);
  ~ScreenTable();

  // The handler of message type 2. Always true. `sender` is the participant the message came from:
  // a participant only ever describes, updates and closes its own screen (the index is its
  // participant ID), so a message naming another index is dropped. std::nullopt (a recording being
  // played back) takes the index as it stands.
  bool HandleScreenMessage(std::span<const uint8_t> payload,
                           std::optional<int32_t> sender = std::nullopt);

  // Set when the viewing side starts; before that, updates are dropped.
  void SetStarted(bool started);

  // Highest index used + 1.
  int places_in_use() const;

  // Readers take the viewer lock, then look at a replica (nullptr for an empty place).
  std::mutex& viewer_lock() { return viewer_lock_; }
  const screen::ScreenRecord* replica(int32_t index) const;

 private:
  void CreateReplica(std::span<const uint8_t> record);
  void CloseReplica(int32_t index);
  void DecodeUpdate(int32_t index, std::span<const uint8_t> data, int32_t codec);
  // Walks the decompressed blocks; returns the union of the written areas in capture coordinates,
  // std::nullopt (nothing written) when any block is malformed.
  std::optional<platform::Rect> ApplyBlocks(screen::ScreenRecord& r,
                                            std::span<const uint8_t> blocks);
  // Decodes and writes a reference update; the area written in capture coordinates, std::nullopt
  // (nothing written) when it is malformed or made against another picture than the replica's.
  std::optional<platform::Rect> ApplyReference(screen::ScreenRecord& r,
                                               std::span<const uint8_t> data);
  // Asks the showing side for its whole picture, at most once per refresh interval.
  void RequestRefresh();
  std::chrono::steady_clock::time_point Now() const;

  screen::BlockCodec* const block_codec_;
  RepaintSink* const sink_;
  RefreshRequester* const refresher_;
  const Options options_;

  mutable std::mutex viewer_lock_;  // the replicas' buffers and the table's places
  std::array<std::unique_ptr<screen::ScreenRecord>, kScreenTableSize> replicas_;
  int places_in_use_ = 0;

  // Set by the program's thread, read by the message thread.
  std::atomic<bool> started_{false};
  // Message thread only.
  std::optional<std::chrono::steady_clock::time_point> last_refresh_request_;
  std::vector<uint8_t> inflated_;
  screen::ReferenceDecoder reference_;
};

}  // namespace vqr::view

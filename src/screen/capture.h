// The showing side's capture: one screen record for the whole desktop, the capture thread that
// decides when and where the screen changed, and the hints other parts of the program give it.
//
// Changes are found without any hook into other programs: a dirty list is fed by hints (remote
// input, lock and unlock, the share warning, the display's own change reports when there are any)
// and, when it is empty, by a probe that compares a sparse grid of screen pixels with the last
// grabbed picture and marks the top-level window under every differing sample. Where the display
// reports every change (ScreenChangeHints::ReportsEveryChange), the probe is not run at all, the
// screen is read only after a change was reported (or a grab failed: then a lost connection is
// reopened), and an idle capture sleeps until a report, a hint or a request comes: an unchanging
// screen costs the display nothing. The lock state is asked every cycle; it answers from what it
// already knows.
//
// Locks, always taken in this order: screen lock (all record buffers; held by each encoder pass,
// FullRefresh and the screen check), grab lock (each copy from the screen, PointChanged), record
// lock (the dirty list), outbox lock (the messages waiting to be sent; a leaf, held only to put a
// message in or take one out). The geometry lock (the origin) is a leaf as well. The state lock
// serializes RequestCaptureState callers.
//
// No screen message is sent while any of these is held: the packet layer may block for room in its
// queue, and the thread that is waiting for a send must not hold up input hints, the thumbnail or a
// refresh. Messages are built under the screen lock, put in the outbox in the order they were
// built, and sent after the screen lock is released under the send lock, which is taken with no
// other lock of the capture held (so the outbox drains in order, one sender at a time).
//
// Thread-safe. StartCapture and StopCapture are called by one controlling thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/auto_reset_event.h"
#include "platform/screen_change_hints.h"
#include "platform/screen_lock_state.h"
#include "platform/screen_source.h"
#include "platform/window_system.h"
#include "screen/block_codec.h"
#include "screen/reference_viewers.h"
#include "screen/screen_encoder.h"
#include "screen/screen_message_sender.h"
#include "screen/screen_record.h"
#include "screen/send_pacing.h"
#include "screen/strip_masker.h"

namespace vqr::screen {

enum class CaptureState : int {
  kNotStarted = 0,
  kStarting = 1,
  kRunning = 2,
  kPaused = 3,
  kStopped = 4,
};

// What the capture works with. `screen`, `windows`, `sender` and `block_codec` are required; the
// others may be null (never locked, no change reports, no pacing, nothing masked). All must
// outlive the Capture.
struct CaptureDeps {
  platform::ScreenSource* screen = nullptr;
  platform::WindowSystem* windows = nullptr;
  platform::ScreenLockState* lock_state = nullptr;
  platform::ScreenChangeHints* change_hints = nullptr;
  ScreenMessageSender* sender = nullptr;
  SendPacing* pacing = nullptr;
  BlockCodec* block_codec = nullptr;
  StripMasker* masker = nullptr;
  // Called on the capture thread at the end of every cycle of its loop, after the cycle's messages
  // were sent; may be empty. Lets a caller see that the capture looked and found nothing to do.
  std::function<void()> cycle_done;
};

struct CaptureOptions {
  int32_t participant_id = 0;                    // the screen index viewers file the picture under
  bool is_session_master = false;                // the master starts at depth 16, others at 8
  bool layered_windows = false;                  // the "captureblt" setting
  std::string locked_text = kDefaultLockedText;  // code page 1252
  int dots_per_inch = 96;
  uint32_t probe_seed = std::random_device{}();
  // 4, 8 or 16: the depth of the first picture instead of the master's 16 or the others' 8; 0 keeps
  // that default.
  int32_t start_depth = 0;
  // With change reports that cover every change: the longest an idle capture sleeps. A hint given
  // without a wake-up, or a lock that does not end the reports' wait, is noticed within it.
  std::chrono::milliseconds idle_wait_limit{1000};
  // With such reports: a change is encoded once the display has reported nothing new for
  // `settle_quiet` (a program drawing a page sends many requests), at most `settle_limit` after
  // its first report.
  std::chrono::milliseconds settle_quiet{3};
  std::chrono::milliseconds settle_limit{20};
};

class Capture {
 public:
  Capture(CaptureDeps deps, CaptureOptions options);
  ~Capture();  // stops the capture when it runs
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Creates the record for the desktop (a failure leaves it empty and is not reported) and starts
  // the capture thread, which announces the screen and then captures. Always true.
  bool StartCapture();
  // Stops the thread, even when it ended early, destroys the record and announces its closing.
  void StopCapture();

  // Asks the capture thread for state 2 (run), 3 (pause) or 4 (stop) and waits up to 30 s for it to
  // take the request. Returns whether the state equals `s` afterwards.
  bool RequestCaptureState(CaptureState s);
  CaptureState state() const { return state_.load(); }

  void WakeCapture();

  // Sends the screen description again and makes the next pass a complete picture: clears the
  // previous buffers (the viewers start from black again) and marks everything dirty. Asked while
  // the capture is still starting, it is done as soon as the capture runs.
  void FullRefresh();

  // 4, 8 or 16; 0 toggles between 8 and 16. Followed by a full refresh.
  void SetDepth(int32_t depth);
  int32_t depth();

  // Hints, in screen coordinates.
  void AddDirtyRect(const platform::Rect& r);
  void MarkAllDirty();
  // Marks the top-level window under the point; the whole screen when there is no window there.
  // Returns whether a window was found.
  bool MarkWindowAtPoint(platform::Point p);
  // Marks the focused window and wakes the capture.
  void MarkCaretArea();
  // Whether the screen pixel at (x, y) differs from the grabbed picture; false inside an area that
  // is already dirty. Takes the grab lock.
  bool PointChanged(int32_t x, int32_t y);

  bool workstation_locked() const { return workstation_locked_.load(); }
  bool layered_window_flag() const { return options_.layered_windows; }
  // Signalled each time the capture thread starts running.
  app::AutoResetEvent& capture_running_event() { return capture_running_; }

  // The screen coordinates of the captured area's top-left corner, as of the last start.
  platform::Point origin() const;

  // The record and the lock over its buffers, for readers such as a thumbnail; take the lock first.
  std::mutex& screen_lock() { return screen_lock_; }
  ScreenRecord& record() { return *record_; }

  // Who may receive updates in the reference codec (must outlive the capture); null, the default:
  // standard codecs only. Before StartCapture.
  void set_reference_viewers(ReferenceViewers* viewers) { encoder_.set_reference_viewers(viewers); }

 private:
  void CaptureThread();
  void CheckWorkstation(bool* could_open_before);
  void CheckScreenContext();
  // Whether the display reports every change, so that no probe is needed.
  bool EveryChangeReported() const;
  // Returns whether any area was reported.
  bool TakeChangeHints();
  // After the first report of a change: keeps taking reports while more come within
  // `settle_quiet`, for at most `settle_limit`, so that a drawing in progress is sent once.
  void SettleChanges();
  bool FindWork();
  void ProbeScreen(ScreenRecord& r);
  void GrabStrip(ScreenRecord& r, const platform::Rect& strip);
  bool RecordActive();
  // Under the screen lock: queues `message` behind those built before it, for everybody or, when
  // `to` names participants, for them only.
  void Post(std::vector<uint8_t> message, std::vector<uint8_t> to = {});
  // With no capture lock held: sends the queued messages in order. False when any send failed.
  bool SendPosted();
  // Does the refresh; false when the capture is not running or paused.
  bool RefreshNow();
  // Sets the top-left unit of the previous pictures apart and marks everything dirty, so the next
  // pass sends at least one block. False when there is no record to send.
  bool OweOneBlock();

  // Hands the encoder's messages to the outbox.
  class OutboxSender final : public ScreenMessageSender {
   public:
    explicit OutboxSender(Capture* capture) : capture_(capture) {}
    bool SendScreenMessage(std::vector<uint8_t> payload) override {
      capture_->Post(std::move(payload));
      return true;
    }
    bool SendScreenMessageTo(std::vector<uint8_t> payload,
                             const std::vector<uint8_t>& to) override {
      capture_->Post(std::move(payload), to);
      return true;
    }

   private:
    Capture* const capture_;
  };

  const CaptureDeps deps_;
  const CaptureOptions options_;
  OutboxSender outbox_sender_{this};
  ScreenEncoder encoder_;

  std::mutex screen_lock_;  // all record buffers; first in the lock order
  std::mutex grab_lock_;    // copies from the screen; second in the lock order
  std::mutex state_lock_;   // one RequestCaptureState caller at a time
  std::mutex send_lock_;    // held while the outbox is sent; never with another capture lock
  std::mutex outbox_lock_;  // guards outbox_; a leaf
  struct Posted {
    std::vector<uint8_t> message;
    std::vector<uint8_t> to;  // empty: everybody
  };
  std::deque<Posted> outbox_;
  mutable std::mutex geometry_lock_;  // guards origin_; a leaf
  platform::Point origin_{};
  std::unique_ptr<ScreenRecord> record_;  // buffers under screen_lock_, dirty list under its own

  std::atomic<CaptureState> state_{CaptureState::kNotStarted};
  std::atomic<int> requested_{0};
  std::atomic<bool> thread_ended_{true};
  std::atomic<bool> workstation_locked_{false};
  std::atomic<bool> refresh_pending_{false};  // a refresh asked for before the capture ran
  // Counts the times the viewers were told to start from black (under the screen lock); the capture
  // thread notes which of them a pass with at least one block has followed.
  std::atomic<uint32_t> picture_generation_{0};
  uint32_t delivered_generation_ = 0;  // capture thread only
  uint32_t forced_generation_ = 0;     // capture thread only
  app::AutoResetEvent acknowledge_;
  app::AutoResetEvent wake_;
  app::AutoResetEvent capture_running_;
  std::thread thread_;
  std::atomic<bool> started_{false};  // written by the controlling thread only

  // Capture thread only.
  bool grab_failed_ = false;  // a grab failed for good since the last screen check
  std::mt19937 random_;
  int32_t probe_x_ = 0;
  int32_t probe_y_ = 0;
};

}  // namespace vqr::screen

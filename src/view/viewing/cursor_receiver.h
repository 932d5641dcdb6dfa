// The viewing side's remote pointers: takes the cursor messages (type 128) from the session's
// router, keeps each showing participant's pointer position and shape, and tells its listeners
// (a viewer window, vqr-master's events) when a position or shape changed. A listener shows the
// pointer of the screen it shows and ignores the others.
//
// Threads: HandleMessage on the packet layer's receiving thread; listeners are called there and
// must not block (a window posts to its own thread). The rest from any thread. One lock guards
// the state and the listener list; listeners are called with it held and must not call back.
// Lock order: this lock, then a listener's own (the ViewerHandle's, the event printer's).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/pointer_source.h"
#include "platform/screen_types.h"
#include "session/message_sink.h"
#include "session/message_types.h"

namespace vqr::view::viewing {

// A remote shape: none, a standard identifier (32512 to 32651) or a picture. Pictures are shared
// with whoever draws them and released when the last holder lets go.
struct RemoteShape {
  int32_t standard_id = 0;  // 0: none or a picture
  std::shared_ptr<const platform::CursorImage> image;
  bool none() const { return standard_id == 0 && !image; }
};

class CursorListener {
 public:
  virtual ~CursorListener() = default;
  // The pointer of participant `index` moved to `p` (its screen's pixels).
  virtual void PointerMoved(int32_t index, platform::Point p) = 0;
  // Participant `index`'s pointer took `shape` (never none).
  virtual void ShapeChanged(int32_t index, const RemoteShape& shape) = 0;
  // Participant `index` sent the position it had already (the showing side's 5-second repeat of
  // a pointer at rest). Nothing to draw: windows leave it out.
  virtual void PointerRepeated(int32_t /*index*/, platform::Point /*p*/) {}
};

class CursorReceiver final : public session::MessageSink {
 public:
  // `listener` must stay valid until removed.
  void AddListener(CursorListener* listener);
  void RemoveListener(CursorListener* listener);

  // session::MessageSink: a cursor message from participant `sender`.
  void HandleMessage(std::string_view message, uint8_t sender) override;

  // Participant `index`'s pointer as last received; nothing for an index without one.
  std::optional<platform::Point> Position(int32_t index);
  RemoteShape Shape(int32_t index);

  // Forgets every pointer (a side ends).
  void Clear();

 private:
  struct Remote {
    std::optional<platform::Point> position;
    RemoteShape shape;
  };

  std::mutex mu_;  // guards everything below
  std::array<Remote, session::kMaxParticipants> remotes_{};
  std::vector<CursorListener*> listeners_;
};

}  // namespace vqr::view::viewing

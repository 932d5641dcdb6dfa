// Cursor messages (type 128) as the viewing side receives them from any participant: the bytes
// go to the receiver under a sender taken from the first byte, and whatever it keeps is read back
// as a listener would.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "view/viewing/cursor_receiver.h"

namespace {

class Reader final : public vqr::view::viewing::CursorListener {
 public:
  void PointerMoved(int32_t, vqr::platform::Point p) override { sum_ += p.x + p.y; }
  void ShapeChanged(int32_t, const vqr::view::viewing::RemoteShape& shape) override {
    if (!shape.image) return;
    const vqr::platform::CursorImage& i = *shape.image;
    // Every pixel the shape claims must be there.
    if (i.argb.size() != static_cast<size_t>(i.width) * i.height) __builtin_trap();
    if (i.hot_x < 0 || i.hot_x >= i.width || i.hot_y < 0 || i.hot_y >= i.height) __builtin_trap();
    for (uint32_t p : i.argb) sum_ += p;
  }
  int64_t sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  vqr::view::viewing::CursorReceiver receiver;
  Reader reader;
  receiver.AddListener(&reader);
  receiver.HandleMessage(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1),
                         data[0]);
  receiver.RemoveListener(&reader);
  return 0;
}

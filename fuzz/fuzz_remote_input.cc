// Remote input records as the showing side receives them from any participant: a stream of
// 28-byte records (and ragged tails) with random senders, fed to the injector over a recording
// input fake, with the control holder and the layout changing along the way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/fake/fake_input.h"
#include "view/input/capture_hints.h"
#include "view/input/input_target_filter.h"
#include "view/input/pointer_markers.h"
#include "view/input/remote_input_injector.h"

namespace {

class Hints final : public vqr::view::CaptureHints {
 public:
  bool Running() override { return true; }
  vqr::platform::Point Origin() override { return {-1280, 0}; }
  void MarkWindowAtPoint(vqr::platform::Point) override {}
  bool PointChanged(vqr::platform::Point p) override { return (p.x ^ p.y) & 1; }
  void WakeCapture() override {}
  void MarkCaretArea() override {}
};

class Filter final : public vqr::view::InputTargetFilter {
 public:
  bool IsPointHidden(vqr::platform::Point p) override { return p.x < 0; }
  bool IsForegroundHidden() override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  vqr::platform::FakeInput input;
  input.SetLayout(data[0] & 1 ? "de" : "us");
  Hints hints;
  Filter filter;
  vqr::view::NoPointerMarkers markers;
  const int32_t holder = static_cast<int8_t>(data[1]) % 17;
  vqr::view::RemoteInputDeps deps;
  deps.input = &input;
  deps.keyboard = &input;
  deps.capture = &hints;
  deps.filter = &filter;
  deps.markers = &markers;
  deps.control_holder = [holder] { return holder; };
  deps.pause = [](std::chrono::milliseconds) {};
  vqr::view::RemoteInputInjector injector(deps);
  // Each chunk: one byte of sender and length, then the record.
  size_t at = 2;
  while (at < size) {
    const uint8_t head = data[at++];
    const size_t length = head & 0x80 ? head & 0x1F : 28;
    const size_t take = length < size - at ? length : size - at;
    injector.InjectRemoteInput(std::span(data + at, take), static_cast<uint8_t>(head & 0x0F));
    at += take;
  }
  // Keys still held after the stream are released when the injector goes.
  return 0;
}

#include "screen/cursor/cursor_sender.h"

#include <algorithm>

#include "screen/cursor/cursor_message.h"
#include "screen/cursor/standard_cursors.h"

namespace vqr::screen {
namespace {

// Not a serial: the shape of a hidden area.
constexpr uint64_t kHiddenShape = ~uint64_t{0};

}  // namespace

CursorSender::CursorSender(CursorSenderDeps deps) : deps_(std::move(deps)) {}

CursorSender::~CursorSender() { Stop(); }

void CursorSender::Start() {
  Stop();
  Clear();
  stop_.store(false);
  stop_event_.Reset();
  thread_ = std::thread([this] { Loop(); });
}

void CursorSender::Stop() {
  if (!thread_.joinable()) return;
  stop_.store(true);
  stop_event_.Signal();
  deps_.pointer->Interrupt();
  thread_.join();
  stop_.store(false);
  Clear();
}

void CursorSender::Clear() {
  last_position_.reset();
  last_shape_.reset();
  built_serial_ = 0;
  built_.reset();
}

void CursorSender::Loop() {
  using std::chrono::milliseconds;
  while (!stop_.load()) {
    Step(Clock::now());
    // At most one round a period, however fast the pointer moves.
    if (stop_event_.Wait(kPeriod)) break;
    if (!deps_.pointer->ReportsChanges() || !deps_.running_origin()) continue;
    // A still pointer costs next to nothing: sleep until it moves or changes its shape, the
    // repeat is due, or a second passed (a move may go unreported; an area that becomes hidden
    // under a still pointer shows then too).
    const Clock::time_point due = std::min(position_time_, shape_time_) + kRepeat + milliseconds(1);
    const auto left =
        std::min<milliseconds>(std::chrono::ceil<milliseconds>(due - Clock::now()), kStillAsk);
    if (left.count() > 0) deps_.pointer->WaitForChange(left);
  }
}

void CursorSender::Throttle() {
  if (deps_.pacing != nullptr && deps_.pacing->ThrottleSender(&stop_event_)) {
    stop_event_.Signal();  // keep the stop for the loop's wait
  }
}

void CursorSender::Step(Clock::time_point now) {
  const std::optional<platform::Point> origin = deps_.running_origin();
  if (!origin) return;
  Throttle();
  if (stop_.load()) return;
  const std::optional<platform::Point> desktop = deps_.pointer->Position();
  if (!desktop) return;
  const platform::Point p{desktop->x - origin->x, desktop->y - origin->y};
  if (p != last_position_ || now - position_time_ > kRepeat) {
    deps_.sender->SendCursorMessage(CursorPositionMessage(p));
    last_position_ = p;
    position_time_ = now;
    Throttle();
    if (stop_.load()) return;
  }
  const bool hidden = deps_.hidden && deps_.hidden(*desktop);
  const uint64_t shape = hidden ? kHiddenShape : deps_.pointer->ShapeSerial();
  if (shape != last_shape_ || now - shape_time_ > kRepeat) {
    shape_time_ = now;
    SendShape(hidden, shape);
    last_shape_ = shape;
  }
}

void CursorSender::SendShape(bool hidden, uint64_t serial) {
  if (hidden) {
    deps_.sender->SendCursorMessage(StandardShapeMessage(kCursorProhibited));
    return;
  }
  if (serial == 0) {
    // The display cannot tell its shape: the plain arrow.
    deps_.sender->SendCursorMessage(StandardShapeMessage(kCursorArrow));
    return;
  }
  if (serial != built_serial_ || !built_) {
    built_serial_ = serial;
    built_.reset();
    if (std::optional<platform::CursorImage> image = deps_.pointer->CurrentShape()) {
      if (const std::optional<int32_t> id = StandardCursorId(image->name)) {
        built_ = StandardShapeMessage(*id);
      } else {
        built_ = ImageShapeMessage(*image);
      }
    }
  }
  // A shape that cannot be read is not sent; viewers keep the one they have.
  if (built_) deps_.sender->SendCursorMessage(*built_);
}

}  // namespace vqr::screen

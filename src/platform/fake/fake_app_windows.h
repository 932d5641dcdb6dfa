// For tests: a stack of windows by application that a test places, moves and restacks; what shows
// of each is worked out as on a real screen. Counts the lists it built, so that a test can see
// that an unchanged stack is not worked out again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app_windows.h"
#include "platform/window_stack.h"

namespace vqr::platform {

class FakeAppWindows final : public AppWindows {
 public:
  struct Window {
    uint64_t id = 0;
    int32_t process_id = 0;
    WindowKind kind = WindowKind::kNormal;
    std::vector<Rect> shape;  // screen coordinates
    AppWindowDetails details;
  };

  // A window of one rectangle.
  static Window Make(uint64_t id, int32_t process_id, Rect box, std::string program_file = "",
                     std::string title = "", WindowKind kind = WindowKind::kNormal) {
    Window w;
    w.id = id;
    w.process_id = process_id;
    w.kind = kind;
    w.shape = {box};
    w.details.program_file = std::move(program_file);
    w.details.title = std::move(title);
    return w;
  }

  explicit FakeAppWindows(Rect screen) : screen_(screen) {}

  // Puts `w` on top of the others (replacing a window with its ID).
  void Raise(Window w) {
    std::lock_guard lock(mu_);
    std::erase_if(stack_, [&w](const Window& o) { return o.id == w.id; });
    stack_.push_back(std::move(w));
    list_.reset();
  }
  void Remove(uint64_t id) {
    std::lock_guard lock(mu_);
    std::erase_if(stack_, [id](const Window& o) { return o.id == id; });
    list_.reset();
  }
  // Moves a window's shape by (dx, dy) in place.
  void Move(uint64_t id, int32_t dx, int32_t dy) {
    std::lock_guard lock(mu_);
    for (Window& w : stack_) {
      if (w.id != id) continue;
      for (Rect& r : w.shape) r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    }
    list_.reset();
  }
  void SetFocused(uint64_t id) {
    std::lock_guard lock(mu_);
    focused_ = id;
  }
  int builds() {
    std::lock_guard lock(mu_);
    return builds_;
  }

  std::shared_ptr<const AppWindowList> Windows() override {
    std::lock_guard lock(mu_);
    if (list_) return list_;
    ++builds_;
    auto list = std::make_shared<AppWindowList>();
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      list->push_back({it->id, it->process_id, it->kind, it->shape, {}});
    }
    FinishWindowList(screen_, list.get());
    list_ = list;
    return list_;
  }
  AppWindowDetails Describe(uint64_t id) override {
    std::lock_guard lock(mu_);
    for (const Window& w : stack_) {
      if (w.id == id) return w.details;
    }
    return {};
  }
  uint64_t FocusedWindow() override {
    std::lock_guard lock(mu_);
    return focused_;
  }

 private:
  const Rect screen_;
  std::mutex mu_;              // guards everything below
  std::vector<Window> stack_;  // bottom first
  uint64_t focused_ = 0;
  std::shared_ptr<const AppWindowList> list_;
  int builds_ = 0;
};

}  // namespace vqr::platform

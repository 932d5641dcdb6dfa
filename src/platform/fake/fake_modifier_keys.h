// Modifier keys for tests: Shift is held while the test says so. Thread-safe.
#pragma once

#include <atomic>

#include "platform/modifier_keys.h"

namespace vqr::platform {

class FakeModifierKeys : public ModifierKeys {
 public:
  bool ShiftHeld() override {
    ++asked_;
    return shift_.load();
  }
  void SetShift(bool held) { shift_.store(held); }
  int asked() const { return asked_.load(); }

 private:
  std::atomic<bool> shift_{false};
  std::atomic<int> asked_{0};
};

}  // namespace vqr::platform

// Runs functions on the Qt thread for other threads and lets the caller wait for them: how the
// control thread and the workers reach the windows. Made, used for Close and destroyed on the Qt
// thread; Run may be called from any thread.
#pragma once

#include <functional>
#include <shared_mutex>

#include "app/thread_checker.h"

class QObject;
class QThread;

namespace vqr::ui {

class UiThreadCaller {
 public:
  UiThreadCaller();
  ~UiThreadCaller();
  UiThreadCaller(const UiThreadCaller&) = delete;
  UiThreadCaller& operator=(const UiThreadCaller&) = delete;

  // Runs `fn` on the Qt thread and returns once it has run (at once when called on the Qt thread).
  // Returns false, without running it, once the caller is closed, including for calls that were
  // still waiting when it closed.
  bool Run(std::function<void()> fn);

  // Refuses further calls and releases those that wait. Qt thread.
  void Close();
  bool closed() const;

  // Runs `fn` and returns its result, or `fallback` when it could not run.
  template <typename T>
  T Call(const std::function<T()>& fn, T fallback) {
    T result = fallback;
    Run([&] { result = fn(); });
    return result;
  }

 private:
  [[no_unique_address]] app::ThreadChecker thread_checker_{app::ThreadChecker::Binding::kMaker,
                                                           "UiThreadCaller"};
  mutable std::shared_mutex mu_;  // guards closed_ and context_ against Close
  bool closed_ = false;
  QObject* context_;
  QThread* thread_;
};

}  // namespace vqr::ui

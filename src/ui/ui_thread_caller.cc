#include "ui/ui_thread_caller.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace vqr::ui {
namespace {

struct Completion {
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;  // guarded by mu
  bool ran = false;       // guarded by mu
};

// Travels with the queued call; when the call has run, or is thrown away unrun because the caller
// closed, its destruction releases the waiting thread.
struct Release {
  explicit Release(std::shared_ptr<Completion> c) : completion(std::move(c)) {}
  ~Release() {
    std::lock_guard lock(completion->mu);
    completion->finished = true;
    completion->cv.notify_all();
  }
  std::shared_ptr<Completion> completion;
};

}  // namespace

UiThreadCaller::UiThreadCaller() : context_(new QObject), thread_(QThread::currentThread()) {}

UiThreadCaller::~UiThreadCaller() { Close(); }

bool UiThreadCaller::closed() const {
  std::shared_lock lock(mu_);
  return closed_;
}

bool UiThreadCaller::Run(std::function<void()> fn) {
  if (QThread::currentThread() == thread_) {
    if (closed()) return false;
    fn();
    return true;
  }
  auto completion = std::make_shared<Completion>();
  {
    std::shared_lock lock(mu_);
    if (closed_) return false;
    auto release = std::make_shared<Release>(completion);
    QMetaObject::invokeMethod(
        context_,
        [fn = std::move(fn), release = std::move(release)] {
          fn();
          std::lock_guard done(release->completion->mu);
          release->completion->ran = true;
        },
        Qt::QueuedConnection);
  }
  std::unique_lock lock(completion->mu);
  completion->cv.wait(lock, [&] { return completion->finished; });
  return completion->ran;
}

void UiThreadCaller::Close() {
  thread_checker_.Check();
  QObject* context;
  {
    std::unique_lock lock(mu_);
    if (closed_) return;
    closed_ = true;
    context = context_;
    context_ = nullptr;
  }
  // Destroying the context throws its queued calls away, which releases their callers.
  delete context;
}

}  // namespace vqr::ui

/*
 * Debug-only implementation: a default thread ID means unbound. Every read and write of it happens
 * under the mutex, so when several first checks run at once exactly one thread is bound.
 */
#include "app/thread_checker.h"

#ifndef NDEBUG
#include <cstdio>
#include <cstdlib>

namespace vqr::app {

ThreadChecker::ThreadChecker(Binding binding, const char* object)
    : object_(object),
      bound_(binding == Binding::kMaker ? std::this_thread::get_id() : std::thread::id()) {}

bool ThreadChecker::OnBoundThread() const {
  std::lock_guard lock(mu_);
  // The first caller on an unbound checker becomes its thread.
  if (bound_ == std::thread::id()) bound_ = std::this_thread::get_id();
  return bound_ == std::this_thread::get_id();
}

void ThreadChecker::Check(SourcePlace where) const {
  if (OnBoundThread()) return;
  std::fprintf(stderr, "%s:%u: %s: %s called on the wrong thread\n", where.file_name(),
               static_cast<unsigned>(where.line()), where.function_name(),
               *object_ != '\0' ? object_ : "object");
  // Flushed before abort so that the report is not lost.
  std::fflush(stderr);
  std::abort();
}

void ThreadChecker::Detach() {
  std::lock_guard lock(mu_);
  bound_ = std::thread::id();
}

}  // namespace vqr::app
#endif

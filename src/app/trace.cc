#include "app/trace.h"

#include <atomic>
#include <cstring>

namespace vqr::app {
namespace {

// Static thread-local storage with a constant initialiser: no lazy set-up, so the crash handler can
// read it from inside a signal handler.
thread_local ThreadTrace tls_trace = {};

}  // namespace

ThreadTrace& CurrentThreadTrace() { return tls_trace; }

TraceScope::TraceScope(const char* procedure) {
  ThreadTrace& t = tls_trace;
  const sig_atomic_t depth = t.depth;
  if (depth >= 0 && static_cast<size_t>(depth) < ThreadTrace::kMaxDepth) {
    t.procedures[depth] = procedure;
  }
  // The name is in place before the depth admits it, as seen from a signal handler on this thread.
  std::atomic_signal_fence(std::memory_order_release);
  t.depth = depth + 1;
}

TraceScope::~TraceScope() {
  ThreadTrace& t = tls_trace;
  if (t.depth > 0) t.depth = t.depth - 1;
}

void TraceMessage(std::string_view message) {
  ThreadTrace& t = tls_trace;
  size_t n = message.size() < ThreadTrace::kMessageSize - 1 ? message.size()
                                                            : ThreadTrace::kMessageSize - 1;
  // Keep a terminator in place throughout, so that an interrupted copy still reads as a text.
  t.last_message[0] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(t.last_message + 1, message.data() + (n > 0 ? 1 : 0), n > 0 ? n - 1 : 0);
  t.last_message[n] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (n > 0) t.last_message[0] = message[0];
}

}  // namespace vqr::app

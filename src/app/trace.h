// A per-thread trace of the procedures that are running and of the last trace message, kept so
// that a crash report can say where the program was. Cheap enough for every procedure worth naming:
// a scope stores one pointer, a message copies at most kMessageSize - 1 bytes.
//
// Each thread has its own trace, touched only by that thread and by the crash handler interrupting
// it; nothing here allocates or locks.
#pragma once

#include <csignal>
#include <cstddef>
#include <string_view>

namespace vqr::app {

struct ThreadTrace {
  static constexpr size_t kMaxDepth = 64;
  static constexpr size_t kMessageSize = 256;
  // procedures[0] is the outermost. Entries beyond kMaxDepth are counted but not kept.
  const char* procedures[kMaxDepth];
  volatile sig_atomic_t depth;
  // Always NUL-terminated.
  char last_message[kMessageSize];
};

// The calling thread's trace.
ThreadTrace& CurrentThreadTrace();

// Marks a procedure as running on this thread for the life of the scope. `procedure` must stay
// valid as long as the thread runs (a string literal).
class TraceScope {
 public:
  explicit TraceScope(const char* procedure);
  ~TraceScope();
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;
};

// Records the calling thread's last trace message (cut to ThreadTrace::kMessageSize - 1 bytes).
void TraceMessage(std::string_view message);

}  // namespace vqr::app

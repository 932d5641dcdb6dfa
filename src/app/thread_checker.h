// Checks that an object bound to one thread is used on that thread only: the Qt thread's windows,
// the control thread's session steps, the completion worker's socket handlers. A header that names
// the thread an object lives on keeps a ThreadChecker and calls Check where it is entered.
//
// Active in debug builds (NDEBUG not defined, as in the sanitizer build): a call on another thread
// writes the place and the object to standard error and ends the process. In release builds the
// checker is empty and every call compiles to nothing.
//
// Binding: to the thread that makes the checker, or (kFirstCheck) to the first thread that checks,
// for objects made on one thread and handed to the one they live on. Detach unbinds it again (an
// object handed on, a worker thread started anew). Check and Detach may be called from any thread.
#pragma once

#include <cstdint>
#include <source_location>

#ifndef NDEBUG
#include <mutex>
#include <thread>
#endif

namespace vqr::app {

// Where a check was made. Compilers without the source-location builtin (clang before 15 with
// this standard library) get a stand-in that names no place.
#if defined(__cpp_lib_source_location)
using SourcePlace = std::source_location;
#else
struct SourcePlace {
  static constexpr SourcePlace current() { return {}; }
  constexpr const char* file_name() const { return "?"; }
  constexpr std::uint_least32_t line() const { return 0; }
  constexpr const char* function_name() const { return "?"; }
};
#endif

#ifdef NDEBUG
inline constexpr bool kThreadChecks = false;
#else
inline constexpr bool kThreadChecks = true;
#endif

class ThreadChecker {
 public:
  enum class Binding { kMaker, kFirstCheck };

#ifdef NDEBUG
  explicit ThreadChecker(Binding = Binding::kMaker, const char* = "") {}
  bool OnBoundThread() const { return true; }
  void Check(SourcePlace = SourcePlace::current()) const {}
  void Detach() {}
#else
  // `object` names what is checked in the report (a class name).
  explicit ThreadChecker(Binding binding = Binding::kMaker, const char* object = "");

  // Whether the calling thread is the bound one; an unbound checker binds to it.
  bool OnBoundThread() const;
  // Ends the process with a report naming `where` unless OnBoundThread().
  void Check(SourcePlace where = SourcePlace::current()) const;
  void Detach();

 private:
  const char* const object_;
  mutable std::mutex mu_;  // guards bound_
  mutable std::thread::id bound_;
#endif
};

}  // namespace vqr::app

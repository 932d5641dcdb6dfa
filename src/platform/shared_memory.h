// Named shared memory and named signals for handing data between two processes of this program.
//
// Threads: SharedMemory's calls may come from any thread, also at once. A NamedSignal may be
// signalled and waited for from any thread; Wait blocks its caller (never the Qt thread without a
// short limit). The bytes of a SharedRegion are not guarded: the two processes (and the threads
// within one) agree on who writes when, by a NamedSignal or a field of the region.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace vqr::platform {

// A mapped region of named shared memory; unmapped when destroyed. The creator also removes the name.
class SharedRegion {
 public:
  virtual ~SharedRegion() = default;
  virtual unsigned char* data() = 0;
  virtual size_t size() const = 0;
};

// A named auto-reset signal (one waiter is released per Signal).
class NamedSignal {
 public:
  virtual ~NamedSignal() = default;
  virtual void Signal() = 0;
  // Waits up to `timeout_ms` (negative: no limit). Returns true when signalled.
  virtual bool Wait(int timeout_ms) = 0;
};

class SharedMemory {
 public:
  virtual ~SharedMemory() = default;
  // Creates (or opens, when it exists) a region of `size` bytes; nullptr on failure.
  virtual std::unique_ptr<SharedRegion> CreateRegion(const std::string& name, size_t size) = 0;
  // Opens an existing region; nullptr when there is none.
  virtual std::unique_ptr<SharedRegion> OpenRegion(const std::string& name) = 0;
  // Creates a signal (unsignalled); nullptr on failure.
  virtual std::unique_ptr<NamedSignal> CreateSignal(const std::string& name) = 0;
  // Opens an existing signal; nullptr when there is none.
  virtual std::unique_ptr<NamedSignal> OpenSignal(const std::string& name) = 0;
};

}  // namespace vqr::platform

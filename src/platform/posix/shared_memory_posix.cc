/*
 * Maps named POSIX shared memory objects and named semaphores into this process. Each opened
 * object becomes a wrapper that releases it on destruction. Only the creating side also unlinks
 * the name. Region names get a leading slash, and openers accept only regions owned by this
 * effective user.
 */
#include "platform/posix/shared_memory_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace vqr::platform {
namespace {

class RegionPosix : public SharedRegion {
 public:
  RegionPosix(std::string name, void* addr, size_t size, bool owner)
      : name_(std::move(name)), addr_(addr), size_(size), owner_(owner) {}
  // The mapping is always released; only the creator removes the name, and other processes keep
  // their own mappings.
  ~RegionPosix() override {
    munmap(addr_, size_);
    if (owner_) shm_unlink(name_.c_str());
  }
  unsigned char* data() override { return static_cast<unsigned char*>(addr_); }
  size_t size() const override { return size_; }

 private:
  std::string name_;
  void* addr_;
  size_t size_;
  bool owner_;
};

class SignalPosix : public NamedSignal {
 public:
  SignalPosix(std::string name, sem_t* sem, bool owner)
      : name_(std::move(name)), sem_(sem), owner_(owner) {}
  ~SignalPosix() override {
    sem_close(sem_);
    if (owner_) sem_unlink(name_.c_str());
  }
  void Signal() override {
    // Auto-reset semantics: at most one pending wake-up.
    int value = 0;
    // A positive count means a wake-up is already pending, so no second post is added.
    if (sem_getvalue(sem_, &value) == 0 && value > 0) return;
    sem_post(sem_);
  }
  bool Wait(int timeout_ms) override {
    // A negative timeout waits without limit, retrying after signal interruptions.
    if (timeout_ms < 0) {
      while (sem_wait(sem_) != 0) {
        if (errno != EINTR) return false;
      }
      return true;
    }
    timespec deadline;
    // sem_timedwait takes an absolute CLOCK_REALTIME deadline, so the relative timeout is added to
    // the current time.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    // Carry example: now.tv_nsec 800000000 plus 500 ms gives 1300000000, which becomes one more
    // second and 300000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    while (sem_timedwait(sem_, &deadline) != 0) {
      // ETIMEDOUT or any other error ends the wait unsignalled.
      if (errno != EINTR) return false;
    }
    return true;
  }

 private:
  std::string name_;
  sem_t* sem_;
  bool owner_;
};

// POSIX object names need one leading slash: "frames" becomes "/frames".
std::string PosixName(const std::string& name) { return "/" + name; }

std::unique_ptr<SharedRegion> MapRegion(const std::string& name, int fd, size_t size, bool owner) {
  void* addr = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The descriptor is no longer needed once mapped; the mapping stays valid after close.
  close(fd);
  if (addr == MAP_FAILED) {
    // A failed map by the creator removes the name it created.
    if (owner) shm_unlink(name.c_str());
    return nullptr;
  }
  return std::make_unique<RegionPosix>(name, addr, size, owner);
}

}  // namespace

std::unique_ptr<SharedRegion> SharedMemoryPosix::CreateRegion(const std::string& name,
                                                              size_t size) {
  std::string n = PosixName(name);
  // Without O_EXCL an existing object is opened instead of failing.
  int fd = shm_open(n.c_str(), O_RDWR | O_CREAT, 0600);
  if (fd < 0 || size == 0) {
    if (fd >= 0) close(fd);
    return nullptr;
  }
  // Sets the object to exactly `size` bytes, which also resizes an existing one.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    shm_unlink(n.c_str());
    return nullptr;
  }
  return MapRegion(n, fd, size, true);
}

std::unique_ptr<SharedRegion> SharedMemoryPosix::OpenRegion(const std::string& name) {
  std::string n = PosixName(name);
  int fd = shm_open(n.c_str(), O_RDWR, 0);
  if (fd < 0) return nullptr;
  struct stat st;
  // The size comes from the object itself; a zero-length region is treated as absent.
  if (fstat(fd, &st) != 0 || st.st_size <= 0) {
    close(fd);
    return nullptr;
  }
  // The owner's uid must match ours: never read a region planted by another user.
  if (st.st_uid != geteuid()) {
    close(fd);
    return nullptr;
  }
  return MapRegion(n, fd, static_cast<size_t>(st.st_size), false);
}

std::unique_ptr<NamedSignal> SharedMemoryPosix::CreateSignal(const std::string& name) {
  std::string n = PosixName(name);
  // A new semaphore starts at 0 (unsignalled); an existing one keeps its current count.
  sem_t* sem = sem_open(n.c_str(), O_CREAT, 0600, 0);
  if (sem == SEM_FAILED) return nullptr;
  return std::make_unique<SignalPosix>(n, sem, true);
}

std::unique_ptr<NamedSignal> SharedMemoryPosix::OpenSignal(const std::string& name) {
  std::string n = PosixName(name);
  // Flags 0 opens only an existing semaphore and never creates one.
  sem_t* sem = sem_open(n.c_str(), 0);
  if (sem == SEM_FAILED) return nullptr;
  return std::make_unique<SignalPosix>(n, sem, false);
}

}  // namespace vqr::platform

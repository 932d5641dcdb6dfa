/*
 * In-memory fakes behind FakePlatform. Processes, files and services record their calls in public
 * members for tests to inspect, and the environment and file system answer from maps that the test
 * fills. Shared memory keeps regions and signals in one locked State shared by every handle, so
 * handles opened by the same name see the same bytes and wake each other's waits. FakePlatform
 * keeps a raw pointer to each fake it builds and moves ownership into its Platform.
 */
#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace vqr::platform {

int FakeProcesses::Start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& private_args) {
  started.push_back({argv, private_args});
  // The first start returns 10001, and each later one returns a distinct higher ID.
  return 10000 + static_cast<int>(started.size());
}

int FakeProcesses::Run(const std::vector<std::string>& argv) {
  runs.push_back(argv);
  return run_result;
}

bool FakeProcesses::WaitForExit(int p) {
  waited.push_back(p);
  return true;
}

bool FakeFileSystem::Exists(const std::string& path) const {
  // A path exists when it is a stored file or a registered directory.
  return files.count(path) > 0 || IsDirectory(path);
}

bool FakeFileSystem::IsDirectory(const std::string& path) const {
  // Trailing slashes are stripped but a lone "/" is kept, so "/tmp/" and "/tmp" match.
  // AddDirectory stores paths in the same form.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return std::find(directories.begin(), directories.end(), p) != directories.end();
}

void FakeFileSystem::AddDirectory(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  directories.push_back(p);
}

std::optional<std::string> FakeFileSystem::ReadFile(const std::string& path) const {
  auto it = files.find(path);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

bool FakeFileSystem::WriteFile(const std::string& path, std::string_view data) {
  files[path] = std::string(data);
  return true;
}

// Fails without touching `to` when `from` is not a stored file. Each success is logged in copies.
bool FakeFileSystem::CopyFile(const std::string& from, const std::string& to) {
  auto it = files.find(from);
  if (it == files.end()) return false;
  files[to] = it->second;
  copies.emplace_back(from, to);
  return true;
}

bool FakeFileSystem::RemoveFile(const std::string& path) { return files.erase(path) > 0; }

std::optional<std::string> FakeEnvironment::Get(const std::string& name) const {
  auto it = vars.find(name);
  if (it == vars.end()) return std::nullopt;
  return it->second;
}

// Held through shared_ptr by every signal handle, so the signals stay usable after the
// FakeSharedMemory that made them is gone.
struct FakeSharedMemory::State {
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, std::shared_ptr<std::vector<unsigned char>>> regions;
  std::map<std::string, int> signals;  // name -> pending count (0 or 1)
};

namespace {

class FakeRegion : public SharedRegion {
 public:
  explicit FakeRegion(std::shared_ptr<std::vector<unsigned char>> bytes) : bytes_(std::move(bytes)) {}
  unsigned char* data() override { return bytes_->data(); }
  size_t size() const override { return bytes_->size(); }

 private:
  std::shared_ptr<std::vector<unsigned char>> bytes_;
};

class FakeSignal : public NamedSignal {
 public:
  FakeSignal(std::shared_ptr<FakeSharedMemory::State> s, std::string name)
      : s_(std::move(s)), name_(std::move(name)) {}
  void Signal() override {
    std::lock_guard lock(s_->mu);
    // Setting the count to 1 rather than incrementing it makes repeated signals before a wait
    // collapse into one wake-up.
    s_->signals[name_] = 1;
    s_->cv.notify_all();
  }
  bool Wait(int timeout_ms) override {
    std::unique_lock lock(s_->mu);
    auto ready = [&] { return s_->signals[name_] > 0; };
    // A negative timeout waits without limit. Otherwise, a timeout returns false without consuming
    // anything.
    if (timeout_ms < 0) {
      s_->cv.wait(lock, ready);
    } else if (!s_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
      return false;
    }
    // A successful wait consumes the signal, so the next wait blocks until another Signal.
    s_->signals[name_] = 0;
    return true;
  }

 private:
  std::shared_ptr<FakeSharedMemory::State> s_;
  std::string name_;
};

}  // namespace

FakeSharedMemory::FakeSharedMemory() : state_(std::make_shared<State>()) {}

std::unique_ptr<SharedRegion> FakeSharedMemory::CreateRegion(const std::string& name, size_t size) {
  std::lock_guard lock(state_->mu);
  auto& r = state_->regions[name];
  // Creating a name that already exists keeps its bytes and ignores the new size, so both handles
  // share one buffer.
  if (!r) r = std::make_shared<std::vector<unsigned char>>(size);
  return std::make_unique<FakeRegion>(r);
}

std::unique_ptr<SharedRegion> FakeSharedMemory::OpenRegion(const std::string& name) {
  std::lock_guard lock(state_->mu);
  auto it = state_->regions.find(name);
  if (it == state_->regions.end()) return nullptr;
  return std::make_unique<FakeRegion>(it->second);
}

std::unique_ptr<NamedSignal> FakeSharedMemory::CreateSignal(const std::string& name) {
  std::lock_guard lock(state_->mu);
  // emplace leaves the pending count of an existing signal as it is.
  state_->signals.emplace(name, 0);
  return std::make_unique<FakeSignal>(state_, name);
}

std::unique_ptr<NamedSignal> FakeSharedMemory::OpenSignal(const std::string& name) {
  std::lock_guard lock(state_->mu);
  // Opening a name that was never created yields null rather than a fresh signal.
  if (!state_->signals.count(name)) return nullptr;
  return std::make_unique<FakeSignal>(state_, name);
}

bool FakeSystemService::StopService(const std::string& name) {
  calls.push_back("stop " + name);
  return true;
}

bool FakeSystemService::StartService(const std::string& name) {
  calls.push_back("start " + name);
  return true;
}

std::string FakeSystemService::ReadAutostart(const std::string& name) const {
  auto it = autostart.find(name);
  return it == autostart.end() ? std::string() : it->second;
}

bool FakeSystemService::WriteAutostart(const std::string& name, const std::string& command_line) {
  calls.push_back("write " + name + "=" + command_line);
  autostart[name] = command_line;
  return true;
}

bool FakeSystemService::RemoveAutostart(const std::string& name) {
  calls.push_back("remove " + name);
  // The call is logged even when no entry existed, and the result is then false.
  return autostart.erase(name) > 0;
}

FakePlatform::FakePlatform() : platform(std::make_unique<Platform>()) {
  auto p = std::make_unique<FakeProcesses>();
  processes = p.get();
  platform->processes = std::move(p);
  auto f = std::make_unique<FakeFileSystem>();
  files = f.get();
  platform->files = std::move(f);
  auto e = std::make_unique<FakeEnvironment>();
  environment = e.get();
  platform->environment = std::move(e);
  auto u = std::make_unique<FakeUserFolders>();
  folders = u.get();
  platform->folders = std::move(u);
  auto s = std::make_unique<FakeSharedMemory>();
  shared_memory = s.get();
  platform->shared_memory = std::move(s);
  auto l = std::make_unique<FakeProcessList>();
  process_list = l.get();
  platform->process_list = std::move(l);
  auto v = std::make_unique<FakeSystemService>();
  service = v.get();
  platform->service = std::move(v);
}

}  // namespace vqr::platform

// In-memory stand-ins for the platform interfaces, for unit tests. Each records what was asked of it
// so a test can check its expectations. Not thread-safe unless said otherwise.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vqr::platform {

class FakeProcesses : public Processes {
 public:
  struct Started {
    std::vector<std::string> argv;
    std::vector<std::string> private_args;
  };
  int CurrentProcessId() const override { return pid; }
  std::string ExecutablePath() const override { return exe_path; }
  int Start(const std::vector<std::string>& argv,
            const std::vector<std::string>& private_args) override;
  int Run(const std::vector<std::string>& argv) override;
  bool WaitForExit(int pid) override;

  int pid = 4242;
  std::string exe_path = "/opt/velquor/vqr_k";
  int run_result = 0;
  std::vector<Started> started;                // every Start, in order
  std::vector<std::vector<std::string>> runs;  // every Run, in order
  std::vector<int> waited;                     // every WaitForExit, in order
};

// Files live in a map from path to contents; directories are a set of paths.
class FakeFileSystem : public FileSystem {
 public:
  bool Exists(const std::string& path) const override;
  bool IsDirectory(const std::string& path) const override;
  std::optional<std::string> ReadFile(const std::string& path) const override;
  bool WriteFile(const std::string& path, std::string_view data) override;
  bool CopyFile(const std::string& from, const std::string& to) override;
  bool RemoveFile(const std::string& path) override;

  void AddDirectory(const std::string& path);
  std::map<std::string, std::string> files;
  std::vector<std::string> directories;
  std::vector<std::pair<std::string, std::string>> copies;
};

class FakeEnvironment : public Environment {
 public:
  std::optional<std::string> Get(const std::string& name) const override;
  void Unset(const std::string& name) override { vars.erase(name); }
  std::map<std::string, std::string> vars;
};

class FakeUserFolders : public UserFolders {
 public:
  std::string StateFolder() override { return state; }
  std::string TempFolder() const override { return temp; }
  std::string HomeFolder() const override { return home; }
  std::string DesktopFolder() const override { return home + "Desktop/"; }
  std::string DocumentsFolder() const override { return home + "Documents/"; }
  std::string state = "/state/";
  std::string temp = "/tmp/";
  std::string home = "/home/user/";
};

// Regions and signals shared by name between every user of one FakeSharedMemory. Thread-safe.
class FakeSharedMemory : public SharedMemory {
 public:
  FakeSharedMemory();
  std::unique_ptr<SharedRegion> CreateRegion(const std::string& name, size_t size) override;
  std::unique_ptr<SharedRegion> OpenRegion(const std::string& name) override;
  std::unique_ptr<NamedSignal> CreateSignal(const std::string& name) override;
  std::unique_ptr<NamedSignal> OpenSignal(const std::string& name) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

class FakeProcessList : public ProcessList {
 public:
  std::vector<ProcessEntry> List() const override { return entries; }
  std::vector<ProcessEntry> entries;
};

class FakeSystemService : public SystemService {
 public:
  bool StopService(const std::string& name) override;
  bool StartService(const std::string& name) override;
  std::string ReadAutostart(const std::string& name) const override;
  bool WriteAutostart(const std::string& name, const std::string& command_line) override;
  bool RemoveAutostart(const std::string& name) override;
  std::vector<std::string> calls;  // "stop NAME", "start NAME", "write NAME=...", "remove NAME"
  std::map<std::string, std::string> autostart;
};

// A Platform made of fakes; the typed pointers give tests access to them.
struct FakePlatform {
  FakePlatform();
  std::unique_ptr<Platform> platform;
  FakeProcesses* processes;
  FakeFileSystem* files;
  FakeEnvironment* environment;
  FakeUserFolders* folders;
  FakeSharedMemory* shared_memory;
  FakeProcessList* process_list;
  FakeSystemService* service;
};

}  // namespace vqr::platform

// Process operations: who we are, starting other programs, waiting for them.
//
// Threads: any thread, also at once. Run and WaitForExit block their caller until the other
// process ends: never call them on the Qt thread or the completion worker.
#pragma once

#include <string>
#include <vector>

namespace vqr::platform {

// Name of the environment variable that carries a started child's private arguments.
inline constexpr char kPrivateArgsVariable[] = "VQR_PRIVATE_ARGS";

class Processes {
 public:
  virtual ~Processes() = default;

  virtual int CurrentProcessId() const = 0;
  // Absolute path of this program's own file; empty when it cannot be found.
  virtual std::string ExecutablePath() const = 0;
  // Starts `argv` (argv[0] is the program path) without waiting for it. `private_args` are handed to
  // the child through its environment instead of its argument list, so that secrets never show in a
  // process listing. Returns the child's process ID, or 0 when it could not be started.
  virtual int Start(const std::vector<std::string>& argv,
                    const std::vector<std::string>& private_args = {}) = 0;
  // Runs `argv` and waits for it. Returns its exit status, or -1 when it could not be run.
  virtual int Run(const std::vector<std::string>& argv) = 0;
  // Waits without a time limit until the process `pid` ends. Returns false when it cannot be watched
  // (no such process, or no permission).
  virtual bool WaitForExit(int pid) = 0;
};

}  // namespace vqr::platform

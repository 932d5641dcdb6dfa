// A program started by a test: its output (standard output and error together) is collected as it
// comes, its input is written line by line, and it is stopped by its process ID when the test is
// done with it. With a terminal, the program runs on a pseudo-terminal of its own, so that it asks
// questions as it would of a person.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vqr::e2e {

class ChildProcess {
 public:
  struct Options {
    std::map<std::string, std::string> environment;  // added to this process's environment
    bool terminal = false;
  };

  // Starts `argv` (argv[0] is the program's path). Check running() afterwards.
  ChildProcess(std::vector<std::string> argv, Options options);
  // Stops the program if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();

  // Writes `line` and a line end to the program's input.
  bool WriteLine(std::string_view line);
  // Closes the program's input (not with a terminal).
  void CloseInput();

  // Everything the program wrote so far.
  std::string Output() const;
  // Waits until the output contains `text` (after `from`, a position in the output); returns the
  // position just after it, or nullopt when `timeout` ran out.
  std::optional<size_t> WaitFor(std::string_view text,
                                std::chrono::milliseconds timeout = std::chrono::seconds(15),
                                size_t from = 0);
  // Waits until the program has ended; its exit status (128 + signal when killed), or nullopt.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // SIGTERM, then SIGKILL after `grace`; waits for the end.
  void Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  void ReadOutput(int fd);
  bool Reap(bool block);

  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<int> exit_status_;
  std::thread reader_;
  mutable std::mutex mu_;  // guards output_
  std::condition_variable grew_;
  std::string output_;
  bool output_closed_ = false;
};

}  // namespace vqr::e2e

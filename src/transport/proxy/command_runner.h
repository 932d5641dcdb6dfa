// Runs a helper program without a shell and collects its standard output.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vqr::transport::proxy {

// Starts `argv` (argv[0] looked up in PATH) with standard input and standard error on /dev/null and
// returns its standard output (at most 64 KiB are kept) when it ends with status 0 within
// `time_limit`. A program still running at the limit is killed. nullopt when it cannot be started,
// fails or is killed. Safe to call from any thread.
std::optional<std::string> RunCommand(const std::vector<std::string>& argv,
                                      std::chrono::milliseconds time_limit);

}  // namespace vqr::transport::proxy

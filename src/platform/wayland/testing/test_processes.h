// Small helpers of the tests' compositors: finding their programs and stopping them.
#pragma once

#include <sys/types.h>

#include <string>

namespace vqr::platform {

// Whether `program` (a name looked up in $PATH, or an absolute path) can be run.
bool ProgramInstalled(const std::string& program);

// Asks the child `pid` to end (SIGTERM), kills it after 3 s, and reaps it.
void StopChild(pid_t pid);

}  // namespace vqr::platform

// The program file of a running process, as the application list names it.
#pragma once

#include <cstdint>
#include <string>

namespace vqr::platform {

// The last path component of the program file of process `pid` (/proc/PID/exe); empty when it
// cannot be read (no such process, no permission).
std::string ProgramFileName(int32_t pid);

}  // namespace vqr::platform

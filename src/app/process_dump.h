// The list of running processes and their shared objects that opens every transfer log file, so
// that a supporter can see what else runs on the customer's computer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/process_list.h"

namespace vqr::app {

// The log entries for `processes`, in order: the "PROCESS INFO" heading (one entry of several
// lines); then for each process its program path alone, one entry per shared object (four blanks,
// the version padded with blanks to 16 characters, the path) and a line of 28 "-".
std::vector<std::string> ProcessDump(const std::vector<platform::ProcessEntry>& processes);

// The version a shared object's file name carries ("libssl.so.3", "libQt6Core.so.6.4.2",
// "libc-2.31.so"), written as major "." minor with at least two digits "." and, only when the two
// lower parts are not both 0, the third part with at least two digits "." and the fourth. Empty
// when the name carries no version.
std::string SharedObjectVersion(std::string_view path);

}  // namespace vqr::app

// Where the transport writes its transfer-log lines: the diagnostic log in the program, a
// collector in tests. Must be callable from any thread; an empty sink drops the lines.
#pragma once

#include <functional>
#include <string_view>

namespace vqr::transport {

using LogSink = std::function<void(std::string_view line)>;

}  // namespace vqr::transport

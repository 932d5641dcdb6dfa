// A forwarded frame: a view into a received buffer that several participants' backlogs may share.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace vqr::relay {

struct FrameSlice {
  std::shared_ptr<const char[]> buffer;
  uint32_t offset = 0;
  uint32_t length = 0;

  std::string_view view() const { return {buffer.get() + offset, length}; }
};

}  // namespace vqr::relay

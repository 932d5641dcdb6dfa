// Fetches a file of a release (the program or its signature) from the download site.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vqr::update {

class ProgramFetch {
 public:
  virtual ~ProgramFetch() = default;
  // Fetches `url` ("http://host[:port]/path"). Every piece of the body goes to `on_piece` as it
  // arrives (pieces of any size, in order); `on_piece` returning false abandons the transfer.
  // Returns the whole body; nullopt when the transfer failed, was abandoned, was not answered
  // with the file, or would be longer than `max_bytes`. Blocks its caller.
  virtual std::optional<std::string> Fetch(
      std::string_view url, size_t max_bytes,
      const std::function<bool(std::string_view)>& on_piece) = 0;
};

}  // namespace vqr::update

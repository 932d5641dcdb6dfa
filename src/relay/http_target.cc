/*
 * Reads the targets of the relay's HTTP requests: the Base64 request record in a "/req?" query,
 * and a download target mapped to one of two file names under the data folder. Both return nullopt
 * for anything that does not match exactly.
 */
#include "relay/http_target.h"

#include <algorithm>
#include <cctype>

#include "wire/base64.h"

namespace vqr::relay {
namespace {

constexpr std::string_view kRequestPath = "/req";
constexpr std::string_view kDownloadPrefix = "/download/";
constexpr std::string_view kProgramFile = "vqr_k";
// The detached signature of the program, published beside it.
constexpr std::string_view kSignatureFile = "vqr_k.sig";

// -1 marks a non-hex character, which PercentDecode refuses.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs two more characters, so "%3" at the end is refused rather than read past the
    // end.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "%3D", hi is 3 and lo is 13, giving 3 * 16 + 13 = 61, the "=" of Base64 padding.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

bool IsFolderName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
  });
}

}  // namespace

std::string_view TargetPath(std::string_view target) { return target.substr(0, target.find('?')); }

std::optional<std::string> RecordFromTarget(std::string_view target) {
  const size_t question = target.find('?');
  if (question == std::string_view::npos || target.substr(0, question) != kRequestPath) {
    return std::nullopt;
  }
  auto query = PercentDecode(target.substr(question + 1));
  if (!query) return std::nullopt;
  // The last colon splits record from number; the number must be digits only but is not used
  // further.
  const size_t colon = query->rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string_view nonce = std::string_view(*query).substr(colon + 1);
  if (nonce.empty() ||
      !std::all_of(nonce.begin(), nonce.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  wire::Base64Decoded decoded = wire::Base64Decode(std::string_view(*query).substr(0, colon));
  // An empty record, as from "/req?:1", is refused like a decoding error.
  if (decoded.error_position != 0 || decoded.bytes.empty()) return std::nullopt;
  return std::move(decoded.bytes);
}

std::optional<std::filesystem::path> DownloadFile(const std::filesystem::path& data,
                                                  std::string_view target) {
  std::string_view path = TargetPath(target);
  if (!path.starts_with(kDownloadPrefix)) return std::nullopt;
  path.remove_prefix(kDownloadPrefix.size());
  // Only the first two slashes split the path, so "2.24/a/b/vqr_k" leaves the file "b/vqr_k",
  // which fails the exact name test below.
  const size_t first = path.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view version = path.substr(0, first);
  const std::string_view rest = path.substr(first + 1);
  const size_t second = rest.find('/');
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view brand = rest.substr(0, second);
  const std::string_view file = rest.substr(second + 1);
  // Escapes are not undone here, so a "%" in a name fails IsFolderName, and "." or ".." can never
  // be a name.
  if (!IsFolderName(version) || !IsFolderName(brand) ||
      (file != kProgramFile && file != kSignatureFile)) {
    return std::nullopt;
  }
  return data / "download" / std::string(version) / std::string(brand) / std::string(file);
}

}  // namespace vqr::relay

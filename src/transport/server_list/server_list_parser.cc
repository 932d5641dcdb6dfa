#include "transport/server_list/server_list_parser.h"

#include "app/text_helpers.h"
#include "transport/proxy/leading_number.h"

namespace vqr::transport {
namespace {

constexpr size_t kMaxText = 60000;
constexpr int kMaxLines = 51;

// The list pads its fields with spaces only.
std::string_view Trim(std::string_view s) { return app::Trim(s, app::kSpaces); }

// Cuts the first line off `rest`. Lines end in CR LF; a bare LF also ends one, since a host name
// can never hold a line feed and a list saved with Unix line ends would otherwise glue its lines.
std::string_view NextLine(std::string_view& rest) {
  const size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return Trim(line);
}

std::optional<ServerListEntry> ParseLine(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view range = line.substr(0, colon);
  const std::string_view hosts = line.substr(colon + 1);
  if (range.empty() || hosts.empty()) return std::nullopt;

  const size_t dash = range.find('-');
  const size_t semicolon = hosts.find(';');
  const std::string_view start_text = Trim(range.substr(0, dash));
  const std::string_view end_text =
      dash == std::string_view::npos ? std::string_view() : Trim(range.substr(dash + 1));
  const std::string_view host1 = Trim(hosts.substr(0, semicolon));
  const std::string_view host2 =
      semicolon == std::string_view::npos ? std::string_view() : Trim(hosts.substr(semicolon + 1));

  const std::optional<int> start = proxy::LeadingNumber(start_text);
  const std::optional<int> end = proxy::LeadingNumber(end_text);
  if (!start || !end || *start == 0 || *end == 0) return std::nullopt;
  if (host1.empty() || host2.empty()) return std::nullopt;
  // A cut host name would name another machine; such a line is skipped instead.
  if (host1.size() > ServerListEntry::kMaxHost || host2.size() > ServerListEntry::kMaxHost) {
    return std::nullopt;
  }
  return ServerListEntry{std::string(host1), std::string(host2), *start, *end};
}

}  // namespace

std::vector<ServerListEntry> ParseServerList(std::string_view text) {
  std::vector<ServerListEntry> entries;
  std::string_view rest = text.substr(0, kMaxText);
  for (int lines = 0; lines < kMaxLines; ++lines) {
    const std::string_view line = NextLine(rest);
    if (line.empty()) break;
    if (auto entry = ParseLine(line)) entries.push_back(std::move(*entry));
  }
  return entries;
}

bool IsUsableServerList(std::string_view text) {
  return !text.empty() && text.find("tunnel") != std::string_view::npos;
}

std::optional<std::pair<std::string, std::string>> FindRelayPair(
    const std::vector<ServerListEntry>& entries, int32_t session_id) {
  std::optional<std::pair<std::string, std::string>> pair;
  for (const ServerListEntry& e : entries) {
    if (e.range_start <= session_id && session_id <= e.range_end) pair.emplace(e.host1, e.host2);
  }
  return pair;
}

}  // namespace vqr::transport

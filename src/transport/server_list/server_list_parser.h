// The text of the relay server list and what it says.
//
// The list is plain text, one entry per line: from "-" to ":" host1 ";" host2, blanks around each
// part ignored. Lines end with CR LF (a bare LF is accepted too). Parsing stops at the first blank
// line or after 51 lines; lines that do not parse are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "transport/server_list/server_list_entry.h"

namespace vqr::transport {

// Only the first 60000 characters of `text` are read. An entry is kept when its range start and
// end read as numbers other than 0 and both host names are non-empty and at most
// ServerListEntry::kMaxHost characters long.
std::vector<ServerListEntry> ParseServerList(std::string_view text);

// A downloaded text is a usable list only when it contains the word "tunnel".
bool IsUsableServerList(std::string_view text);

// The hosts of the last entry whose range covers `session_id`; nullopt when none does.
std::optional<std::pair<std::string, std::string>> FindRelayPair(
    const std::vector<ServerListEntry>& entries, int32_t session_id);

}  // namespace vqr::transport

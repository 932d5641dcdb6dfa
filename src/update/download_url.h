// Where a program version is downloaded from: "http://" + host + "/download/" + version + "/" +
// brand folder + "/vqr_k", and its signature beside it with ".sig" appended. The host is the list
// host that served the relay server list while the list is in use, otherwise the product's web
// host.
#pragma once

#include <string>
#include <string_view>

namespace vqr::update {

inline constexpr std::string_view kProgramFileName = "vqr_k";
inline constexpr std::string_view kSignatureSuffix = ".sig";

// 1 to 31 letters, digits, ".", "-" and "_", and neither "." nor "..": a version text that can
// stand in a URL path and a file name as it is.
bool IsPlainVersionText(std::string_view version);

// The host to download from: `list_host` when it is not empty (the list is in use and one of its
// hosts served it), else `web_host`.
std::string DownloadHost(std::string_view list_host, std::string_view web_host);

std::string ProgramUrl(std::string_view host, std::string_view version,
                       std::string_view brand_folder);
std::string SignatureUrl(std::string_view program_url);

}  // namespace vqr::update

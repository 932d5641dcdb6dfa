/*
 * Builds where a release is fetched from: DownloadHost picks the host, ProgramUrl joins host,
 * version and brand folder into an http path, and SignatureUrl appends the signature suffix to
 * that URL.
 */
#include "update/download_url.h"

#include <algorithm>
#include <cctype>

namespace vqr::update {

bool IsPlainVersionText(std::string_view version) {
  // "." and ".." are refused because either would name the current or parent folder once placed in
  // a path.
  if (version.empty() || version.size() > 31 || version == "." || version == "..") return false;
  return std::all_of(version.begin(), version.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
  });
}

std::string DownloadHost(std::string_view list_host, std::string_view web_host) {
  return std::string(list_host.empty() ? web_host : list_host);
}

std::string ProgramUrl(std::string_view host, std::string_view version,
                       std::string_view brand_folder) {
  std::string url = "http://";
  url.append(host).append("/download/").append(version).append("/").append(brand_folder);
  url.append("/").append(kProgramFileName);
  return url;
}

std::string SignatureUrl(std::string_view program_url) {
  return std::string(program_url) + std::string(kSignatureSuffix);
}

}  // namespace vqr::update

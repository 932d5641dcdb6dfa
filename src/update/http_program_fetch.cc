/*
 * Implements ProgramFetch by handing each URL to HttpGet on the shared internet session and proxy
 * credentials. It passes on the caller's size limit and piece callback, and turns an empty body
 * into a failure.
 */
#include "update/http_program_fetch.h"

#include "transport/http/http_get.h"

namespace vqr::update {

HttpProgramFetch::HttpProgramFetch(transport::http::InternetSession& session,
                                   transport::http::ProxyCredentials& credentials,
                                   transport::LogSink log)
    : session_(session), credentials_(credentials), log_(std::move(log)) {}

std::optional<std::string> HttpProgramFetch::Fetch(
    std::string_view url, size_t max_bytes, const std::function<bool(std::string_view)>& on_piece) {
  constexpr std::string_view kScheme = "http://";
  if (!url.starts_with(kScheme)) return std::nullopt;
  transport::http::HttpGetOptions options;
  // The body is a program: the transfer log gets its size from the caller, not its bytes.
  options.log = [this](std::string_view line) {
    if (log_ && !line.starts_with("Reply: ")) log_(line);
  };
  options.max_body = max_bytes;
  options.on_body = on_piece;
  std::string body =
      transport::http::HttpGet(session_, credentials_, url.substr(kScheme.size()), options);
  // An empty body stands for failure, so an empty file is reported as nullopt too.
  if (body.empty()) return std::nullopt;
  return body;
}

}  // namespace vqr::update

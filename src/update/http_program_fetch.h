// ProgramFetch through the process's internet session (its proxy, with the proxy credentials that
// the other HTTP users share), one GET per file, never answered from a cache.
//
// Threads: any one thread at a time per fetch; the session and credentials are thread-safe.
#pragma once

#include "transport/http/internet_session.h"
#include "transport/http/proxy_credentials.h"
#include "transport/log_sink.h"
#include "update/program_fetch.h"

namespace vqr::update {

class HttpProgramFetch final : public ProgramFetch {
 public:
  // Both must outlive this object.
  HttpProgramFetch(transport::http::InternetSession& session,
                   transport::http::ProxyCredentials& credentials, transport::LogSink log);

  std::optional<std::string> Fetch(std::string_view url, size_t max_bytes,
                                   const std::function<bool(std::string_view)>& on_piece) override;

 private:
  transport::http::InternetSession& session_;
  transport::http::ProxyCredentials& credentials_;
  const transport::LogSink log_;
};

}  // namespace vqr::update

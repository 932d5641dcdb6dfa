/*
 * Builds the parts in member order: the session with the proxy and time-outs, the credentials,
 * then the relay path over them and the request numbers.
 */
#include "transport/http/http_parts.h"

namespace vqr::transport::http {

HttpParts::HttpParts(HttpPartsDeps deps)
    : session_(deps.proxy, deps.settings.http_connect_timeout, deps.settings.http_request_timeout),
      credentials_(ProxyCredentials::Deps{deps.front_end, deps.status, deps.session_ended,
                                          deps.register_secret}),
      path_(session_, credentials_, numbers_, deps.log, deps.settings.max_variable_reply) {
  // Credentials given in deps are kept before any request, so none needs to ask.
  if (!deps.credentials.empty()) credentials_.Set(std::move(deps.credentials));
  session_.SetTlsTrust(deps.settings.tls_trust);
}

}  // namespace vqr::transport::http

/*
 * Runs one request/answer exchange over a connection the caller holds. Each attempt draws a fresh
 * request number, builds the URL from the record, logs only a copy with the secret fields blanked,
 * gives the connection the known proxy credentials if it lacks them, and sends through
 * SendWithAuthentication. The answer body is Base64-decoded and length-checked. A decode error or
 * bad length refetches with a new number until kLengthTries such failures abandon the exchange.
 * The reply is written only on success.
 */
#include "transport/http/curl_relay_path.h"

#include "protocol/record_fields.h"
#include "transport/http/send_with_authentication.h"
#include "transport/loggable_record.h"
#include "wire/base64.h"

namespace vqr::transport::http {

namespace {
// Where a variable-length reply gives its total length.
constexpr size_t kLengthField = 4;
}  // namespace

// Example with expected 72: in fixed mode only 72 bytes pass. In variable mode 40 bytes pass,
// while 1000 bytes pass only if the int32 at offset 4 reads 1000. Reading that field needs 8
// bytes, and a nonpositive value is refused before the size_t cast.
bool ReplyLengthAcceptable(std::string_view reply, size_t expected, bool variable_length) {
  if (reply.size() == expected) return true;
  if (!variable_length) return false;
  if (reply.size() < expected) return true;
  if (reply.size() < kLengthField + 4) return false;
  const int32_t announced = LoadI32(reply, kLengthField);
  return announced > 0 && static_cast<size_t>(announced) == reply.size();
}

CurlRelayPath::CurlRelayPath(InternetSession& session, ProxyCredentials& credentials,
                             RequestNumbers& numbers, LogSink log, size_t max_reply)
    : session_(session),
      credentials_(credentials),
      numbers_(numbers),
      log_(std::move(log)),
      max_reply_(max_reply) {}

bool CurlRelayPath::OpenSession() { return session_.Open(); }

std::unique_ptr<HttpHandle> CurlRelayPath::Connect(const RelayHost& host, int* error) {
  return session_.Connect(host, error);
}

HttpExchangeResult CurlRelayPath::Exchange(HttpHandle& handle, std::string_view record,
                                           std::string_view extra, size_t expected,
                                           bool variable_length, std::string* reply) {
  auto& connection = static_cast<CurlConnection&>(handle);
  Log("Peek & Encode send data ...");
  // The log shows the record with its secret fields blanked; the request carries the real one.
  const std::string shown_record = BlankSecrets(record);
  int wrong_lengths = 0;
  for (;;) {
    const int number = numbers_.Next();
    const std::string url = RelayRequestUrl(record, number);
    const std::string shown_url = RelayRequestUrl(shown_record, number);
    Log("Encoded. Request is: " + shown_url);
    Log("Open request ...");
    HttpRequest request;
    request.post = true;
    request.path = url;
    request.body = extra;
    // Bounds the Base64 text for a reply of max_reply bytes: 4 characters per 3 bytes, plus two
    // groups of slack. For example, 1048576 gives (349525 + 2) * 4 = 1398108.
    request.max_body = (max_reply_ / 3 + 2) * 4;
    const std::string known = credentials_.Current();
    // Comparing with the connection's own credentials sets them once per connection. A new
    // connection therefore presents them before its first request.
    if (!known.empty() && connection.credentials() != known) {
      Log("Set password (first time)");
      connection.SetCredentials(known, /*for_server=*/false);
    }
    HttpRequest shown = request;
    shown.path = shown_url;
    SendOptions options;
    options.log_auth_reply = true;
    options.before_send = [&] {
      Log("Transferlog ...");
      Log("Headers being sent: " + connection.RequestHeadersText(shown));
      Log("Send request ...");
    };
    SendResult sent = SendWithAuthentication(connection, request, credentials_, log_, options);
    Log("Loop left.");
    // Giving up and a TLS refusal abandon the exchange; any other failed send only fails it.
    if (sent.outcome == SendOutcome::kGaveUp) return HttpExchangeResult::kAbandoned;
    if (!connection.TlsRefusal().empty()) {
      Log("TLS refused: " + connection.TlsRefusal());
      return HttpExchangeResult::kAbandoned;
    }
    if (sent.outcome != SendOutcome::kOk) return HttpExchangeResult::kFailed;
    Log("Reading ...");
    Log("Setting \"Has Connected\" flag.");
    Log("All read. Closing request ...");
    Log("Closed. Decoding ...");
    wire::Base64Decoded decoded = wire::Base64Decode(sent.response.body);
    Log("Decoded. Checking length ...");
    // wrong_lengths counts across attempts, so decode errors and bad lengths together reach the
    // limit.
    if (decoded.error_position != 0 ||
        !ReplyLengthAcceptable(decoded.bytes, expected, variable_length)) {
      Log("Length of reply (" + std::to_string(decoded.bytes.size()) +
          ") differs from requested reply length: (" + std::to_string(expected) + ")");
      if (++wrong_lengths >= kLengthTries) {
        Log("Failed 3 times. Exit because of that.");
        return HttpExchangeResult::kAbandoned;
      }
      continue;
    }
    Log("Checked. Poke ...");
    *reply = std::move(decoded.bytes);
    Log("Poked.");
    return HttpExchangeResult::kDone;
  }
}

}  // namespace vqr::transport::http

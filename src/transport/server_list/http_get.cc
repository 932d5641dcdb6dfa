/*
 * Performs one blocking HTTP GET through libcurl. HttpGet splits the scheme-less URL into host and
 * path and checks the host. It sets up an easy handle whose callbacks fill one Transfer. It then
 * loops: perform the request, and on a 401 or 407 get credentials and try again on the same
 * handle. Credentials come from a ProxyCredentialStore, if one is given, or from the prompt. The
 * store's generation number lets requests that share a prompt lock reuse what another request
 * entered.
 */
#include "transport/server_list/http_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

namespace vqr::transport {
namespace {

// This is given as the libcurl buffer size, so body chunks arrive at most this large and each is
// recorded in pieces.
constexpr size_t kReadPiece = 8192;
// A downloaded program would flood the transfer log; longer bodies are logged cut.
constexpr size_t kMaxLoggedBody = 8192;

// For example, a 20000-byte body logs its first 8192 bytes followed by " ... (20000 bytes)".
std::string Loggable(const std::string& body) {
  if (body.size() <= kMaxLoggedBody) return body;
  return body.substr(0, kMaxLoggedBody) + " ... (" + std::to_string(body.size()) + " bytes)";
}

// Holds the state of one attempt, shared by the three callbacks; pieces records each chunk size
// for the "Read n bytes." log lines.
struct Transfer {
  std::string body;
  std::string headers;
  std::vector<size_t> pieces;
  size_t max_body = 0;
  const std::atomic<bool>* cancel = nullptr;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // A body exactly max_body long is accepted; one byte more makes libcurl end the transfer with a
  // write error.
  if (t->body.size() + n > t->max_body) return 0;  // fails the transfer
  t->body.append(data, n);
  t->pieces.push_back(n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->headers.append(data, size * count);
  return size * count;
}

// libcurl calls this periodically even while no data arrives, so a silent server can still be
// abandoned; a nonzero result aborts the transfer.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<const Transfer*>(user);
  return t->cancel != nullptr && t->cancel->load() ? 1 : 0;
}

// A host as a URL may carry it: a name or address, an optional port, an IPv6 address in brackets.
// Anything else (user information, spaces, a second scheme) would change where the request goes.
bool IsPlainHost(std::string_view host) {
  // '@' and '/' are not allowed, so "evil@host" is refused; ':' is allowed for a port and, with
  // the brackets, for an IPv6 address.
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
           c == '[' || c == ']' || c == '_';
  });
}

// Stored credentials are split at their first colon, so colons are dropped from each half: "a:b"
// and "c:d" become "ab:cd".
std::string WithoutColons(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ':'), s.end());
  return s;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::string HttpGet(std::string_view url, const HttpGetOptions& options) {
  auto log = [&](std::string_view line) {
    if (options.log) options.log(line);
  };
  log("Retrieving URL: " + std::string(url));
  log("Calling InternetOpen() ...");

  const size_t slash = url.find('/');
  const std::string host(url.substr(0, slash));
  const std::string path =
      "/" + (slash == std::string_view::npos ? std::string() : std::string(url.substr(slash + 1)));
  if (!IsPlainHost(host)) {
    log("Failed: " + std::to_string(CURLE_URL_MALFORMAT));
    return {};
  }

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    log("Failed: " + std::to_string(CURLE_FAILED_INIT));
    return {};
  }
  CURL* c = curl.get();
  const std::string full_url = "http://" + host + path;
  curl_easy_setopt(c, CURLOPT_URL, full_url.c_str());
  // Only http is allowed for the transfer.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  // Stops libcurl from using signals, which matters because HttpGet runs on several threads at
  // once.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  // An empty proxy option means "no proxy" to libcurl, which also keeps it from reading the
  // environment on its own: the discovered setting is the only one in force.
  curl_easy_setopt(c, CURLOPT_PROXY, options.proxy.proxy_url.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, options.proxy.no_proxy.c_str());
  // Lets libcurl use whichever authentication method the proxy offers.
  curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
  // The limit applies to each curl_easy_perform, so each retry gets the full time again.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.time_limit.count()));
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kReadPiece));

  Transfer transfer;
  transfer.max_body = options.max_body;
  transfer.cancel = options.cancel;
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  const std::vector<std::string> request_headers = {
      "Accept: application/octet-stream, text/html, */*", "Cache-Control: no-cache",
      "Pragma: no-cache", "Connection: Keep-Alive"};
  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  std::string sent_headers;
  for (const std::string& h : request_headers) {
    // release passes the current list to curl_slist_append, and reset takes ownership of the head
    // it returns.
    header_list.reset(curl_slist_append(header_list.release(), h.c_str()));
    sent_headers += h + "\r\n";
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  log("Succeeded.");
  log("Open request ...");

  // The strings handed to libcurl must live until the last transfer.
  std::string user;
  std::string password;
  // The text is split at its first colon; with no colon the password is empty. Proxy credentials
  // are always set; server credentials only after a 401.
  auto use_credentials = [&](const std::string& text, bool for_server) {
    const size_t colon = text.find(':');
    user = text.substr(0, colon);
    password = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, user.c_str());
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, password.c_str());
    if (for_server) {
      curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
      curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
      curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
  };

  uint64_t seen_generation = 0;
  if (options.credentials != nullptr) {
    const ProxyCredentialStore::Snapshot known = options.credentials->Get();
    seen_generation = known.generation;
    if (!known.text.empty()) {
      log("Set password (first time)");
      use_credentials(known.text, /*for_server=*/false);
    }
  }

  log("Succeeded. Enter send request loop ...");
  bool ok = false;
  // The loop ends on a libcurl failure, on a 200, on any status other than 401 or 407, or by
  // returning when no credentials are obtained.
  for (;;) {
    // The Transfer is reused, so without this clearing a 407's HTML would come before the final
    // body.
    transfer.body.clear();
    transfer.headers.clear();
    transfer.pieces.clear();
    log("Transferlog ...");
    log("Headers being sent: " + sent_headers);
    log("Send request ...");
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
      log("Failed: " + std::to_string(rc));
      break;
    }
    log("Headers received: " + transfer.headers);
    log("Logged.");
    log("Sent. Query status code ...");
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    log("Status: " + std::to_string(status));
    if (status == 200) {
      log("OK");
      ok = true;
      break;
    }
    // For example, a 404 leaves ok false and the request returns empty.
    if (status != 401 && status != 407) break;

    log("Auth needed. Read HTML ...");
    log("Reply: " + Loggable(transfer.body));
    log("Read. display box ...");
    std::string entered;
    {
      // A default unique_lock holds nothing; it locks only when a prompt lock is given, and it
      // unlocks at the end of the block before the retry.
      std::unique_lock<std::mutex> prompt;
      if (options.prompt_lock != nullptr) prompt = std::unique_lock(*options.prompt_lock);
      ProxyCredentialStore::Snapshot stored;
      if (options.credentials != nullptr) stored = options.credentials->Get();
      // If the store's generation still equals seen_generation, the stored text is what this
      // request already tried, so the user is asked again.
      if (stored.generation != seen_generation && !stored.text.empty()) {
        // Another request obtained them while this one waited for the prompt.
        entered = stored.text;
        seen_generation = stored.generation;
      } else if (options.ask) {
        // An empty user name counts the same as a cancelled prompt.
        if (auto answer = options.ask(); answer && !answer->first.empty()) {
          entered = WithoutColons(answer->first) + ":" + WithoutColons(answer->second);
          if (options.credentials != nullptr) {
            // The new generation is recorded so that this request does not take its own entry for
            // another request's.
            seen_generation = options.credentials->Set(entered);
          }
        }
      }
    }
    if (entered.empty()) {
      log("No retry.");
      return {};
    }
    log("User pass entered. Set ...");
    // Only a 401 from the server also sets server credentials; a 407 sets proxy credentials alone.
    use_credentials(entered, /*for_server=*/status == 401);
    log("Set.");
  }

  log("Loop left.");
  if (!ok) {
    log("Failed. Close handles ...");
    return {};
  }
  log("Reading ...");
  // pieces holds the chunks of the last attempt only.
  for (size_t n : transfer.pieces) log("Read " + std::to_string(n) + " bytes.");
  log("Reply: " + Loggable(transfer.body));
  return std::move(transfer.body);
}

}  // namespace vqr::transport

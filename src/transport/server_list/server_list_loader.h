// Loads the relay server list from three list hosts at once; the first usable answer wins.
//
// Threads: LoadServerList and FindRelayPair are called by the program's control thread (any one
// thread at a time). Each load runs three download threads; those that lose finish on their own
// and are joined at the next load or by the destructor, which abandons transfers still running.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "transport/http/internet_session.h"
#include "transport/http/proxy_credentials.h"
#include "transport/log_sink.h"
#include "transport/server_list.h"
#include "transport/server_list/server_list_entry.h"

namespace vqr::transport {

struct ServerListOptions {
  // host[:port] of list hosts 1 to 3.
  std::array<std::string, 3> hosts = DefaultHosts();
  // The query of the list request (this program's version); the URL is host + "/servers.php?" +
  // query + "&tmp=" + a random number from 0 to 100000.
  std::string query = "v=" + std::string(app::ProgramVersion());
  // How long a load waits for a usable answer.
  std::chrono::milliseconds wait_limit{60000};

  // The list hosts this program was built with (the compile definition VQR_SERVER_LIST_HOSTS:
  // one host name in which "{n}" stands for 1, 2 or 3, optionally with ":port"); all three are
  // 127.0.0.1 when it is not given.
  static std::array<std::string, 3> DefaultHosts();
  // The three hosts of `pattern`, its "{n}" replaced by 1, 2 and 3.
  static std::array<std::string, 3> HostsFromPattern(std::string_view pattern);
};

struct ServerListDeps {
  LogSink log;  // may be empty; called from the download threads too
  // The process's internet session (its proxy and agent text) and proxy credentials, shared with
  // the other HTTP users: whoever meets the proxy first asks, the others use the answer.
  // Required.
  http::InternetSession* session = nullptr;
  http::ProxyCredentials* credentials = nullptr;
};

class ServerListLoader final : public ServerList {
 public:
  // Whatever `deps` refers to must outlive the loader.
  ServerListLoader(ServerListOptions options, ServerListDeps deps);
  ~ServerListLoader() override;
  ServerListLoader(const ServerListLoader&) = delete;
  ServerListLoader& operator=(const ServerListLoader&) = delete;

  // Waits up to the wait limit for the first usable list (one containing "tunnel"), or until all
  // three downloads failed; parses it and returns whether it has an entry. A failed load leaves
  // the list empty.
  bool LoadServerList() override;
  std::optional<std::pair<std::string, std::string>> FindRelayPair(
      int32_t session_id) const override;

  std::vector<ServerListEntry> entries() const;
  // The number (1 to 3) of the host whose list was taken by the last load; -1 when none.
  int winner() const;

 private:
  struct Round;
  void Download(std::shared_ptr<Round> round, int number);
  void JoinDownloads();
  void Log(std::string_view line) const {
    if (deps_.log) deps_.log(line);
  }

  const ServerListOptions options_;
  const ServerListDeps deps_;

  mutable std::mutex mu_;  // guards entries_, winner_, rounds_ and threads_
  std::vector<ServerListEntry> entries_;
  int winner_ = -1;
  std::vector<std::shared_ptr<Round>> rounds_;
  std::vector<std::thread> threads_;
};

}  // namespace vqr::transport

#include "transport/server_list/server_list_loader.h"

#include <atomic>
#include <condition_variable>
#include <random>

#include "transport/http/http_get.h"
#include "transport/server_list/server_list_parser.h"

// The list hosts of this build: "{n}" stands for the host's number 1, 2 or 3, and a host may carry
// a port ("lists{n}.example.net:8080"). Without it all three are this machine.
#ifndef VQR_SERVER_LIST_HOSTS
#define VQR_SERVER_LIST_HOSTS "127.0.0.1"
#endif

namespace vqr::transport {
namespace {

constexpr size_t kMaxWinningText = 8192;
constexpr int kDownloads = 3;
// A list is a few lines; a longer answer is not one.
constexpr size_t kMaxListBody = 64 * 1024;

}  // namespace

// The state of one load, shared with its download threads, which may outlive the load.
struct ServerListLoader::Round {
  std::mutex mu;  // the winner lock: guards everything below
  std::condition_variable changed;
  bool released = false;  // the start event
  int winner = -1;
  std::string text;
  int finished = 0;
  std::atomic<bool> cancel{false};
};

std::array<std::string, 3> ServerListOptions::DefaultHosts() {
  return HostsFromPattern(VQR_SERVER_LIST_HOSTS);
}

std::array<std::string, 3> ServerListOptions::HostsFromPattern(std::string_view pattern) {
  std::array<std::string, 3> hosts;
  for (int n = 1; n <= kDownloads; ++n) {
    std::string host(pattern);
    if (const size_t at = host.find("{n}"); at != std::string::npos) {
      host.replace(at, 3, std::to_string(n));
    }
    hosts[n - 1] = std::move(host);
  }
  return hosts;
}

ServerListLoader::ServerListLoader(ServerListOptions options, ServerListDeps deps)
    : options_(std::move(options)), deps_(std::move(deps)) {}

ServerListLoader::~ServerListLoader() {
  {
    std::lock_guard lock(mu_);
    for (const auto& round : rounds_) round->cancel = true;
  }
  JoinDownloads();
}

void ServerListLoader::JoinDownloads() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    threads.swap(threads_);
    rounds_.clear();
  }
  for (std::thread& t : threads) t.join();
}

bool ServerListLoader::LoadServerList() {
  Log("Trying to find a server list ...");
  // The downloads of an earlier load have had their chance; their results no longer count.
  {
    std::lock_guard lock(mu_);
    for (const auto& round : rounds_) round->cancel = true;
  }
  JoinDownloads();

  auto round = std::make_shared<Round>();
  {
    std::lock_guard lock(mu_);
    entries_.clear();
    winner_ = -1;
    rounds_.push_back(round);
    for (int n = 1; n <= kDownloads; ++n) {
      threads_.emplace_back(&ServerListLoader::Download, this, round, n);
    }
  }

  std::unique_lock lock(round->mu);
  round->released = true;
  round->changed.notify_all();
  // Waiting on after all three failed would change nothing but the time the user waits.
  const bool found = round->changed.wait_for(lock, options_.wait_limit, [&] {
    return round->winner != -1 || round->finished == kDownloads;
  }) && round->winner != -1;
  if (!found) {
    lock.unlock();
    Log("Failed to get a server list.");
    return false;
  }
  const int winner = round->winner;
  const std::string text = round->text;
  lock.unlock();

  Log("Found server list at: " + std::to_string(winner) + ": " + text);
  std::vector<ServerListEntry> entries = ParseServerList(text);
  std::lock_guard state(mu_);
  entries_ = std::move(entries);
  winner_ = winner;
  return !entries_.empty();
}

void ServerListLoader::Download(std::shared_ptr<Round> round, int number) {
  {
    std::unique_lock lock(round->mu);
    round->changed.wait(lock, [&] { return round->released; });
  }
  std::random_device seed;
  std::mt19937 random(seed());
  const int tmp = std::uniform_int_distribution<int>(0, 100000)(random);
  const std::string url =
      options_.hosts[number - 1] + "/servers.php?" + options_.query + "&tmp=" + std::to_string(tmp);
  Log("Serverlist download from " + url);

  http::HttpGetOptions get;
  get.log = deps_.log;
  get.max_body = kMaxListBody;
  get.cancel = &round->cancel;
  const std::string body = http::HttpGet(*deps_.session, *deps_.credentials, url, get);
  Log("sList: " + body);

  std::lock_guard lock(round->mu);
  ++round->finished;
  if (IsUsableServerList(body)) {
    Log("Serverlist download Succeeded.");
    if (round->winner == -1) {
      round->winner = number;
      round->text = body.substr(0, kMaxWinningText);
    }
  } else {
    Log("Serverlist download failed.");
  }
  round->changed.notify_all();
}

std::optional<std::pair<std::string, std::string>> ServerListLoader::FindRelayPair(
    int32_t session_id) const {
  std::lock_guard lock(mu_);
  return transport::FindRelayPair(entries_, session_id);
}

std::vector<ServerListEntry> ServerListLoader::entries() const {
  std::lock_guard lock(mu_);
  return entries_;
}

int ServerListLoader::winner() const {
  std::lock_guard lock(mu_);
  return winner_;
}

}  // namespace vqr::transport

/*
 * Runs a squid HTTP proxy on a free loopback port that lets through only requests carrying basic
 * credentials for one user. Start makes a temporary folder, writes a password file with htpasswd
 * and a config that keeps the PID file, logs and auth helper in that folder, then launches squid
 * in the foreground as a child process and polls until its port accepts a connection. AccessLog
 * rereads the access log from that folder, so it needs a successful Start first. Stop, which the
 * destructor also runs, ends the child and deletes the folder.
 */
#include "squid_proxy.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "loopback_port.h"

namespace vqr::e2e {

namespace {

constexpr const char* kSquid = "/usr/sbin/squid";
constexpr const char* kHtpasswd = "/usr/bin/htpasswd";
constexpr const char* kNcsaAuth = "/usr/lib/squid/basic_ncsa_auth";

bool Accepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

SquidProxy::~SquidProxy() { Stop(); }

// True only when all three programs exist and are executable, so a caller can tell before Start
// whether a proxy can be run at all.
bool SquidProxy::Available() {
  return ::access(kSquid, X_OK) == 0 && ::access(kHtpasswd, X_OK) == 0 &&
         ::access(kNcsaAuth, X_OK) == 0;
}

bool SquidProxy::Start(const std::string& user, const std::string& password, std::string* error) {
  char pattern[] = "/tmp/vqr-squid-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    *error = "no temporary folder";
    return false;
  }
  folder_ = pattern;
  // Run as root, squid works as its own unprivileged user, which must reach the folder.
  ::chmod(folder_.c_str(), 0777);
  const std::string passwd = folder_ + "/passwd";
  // With -b the password comes from the command line and -c creates the file anew.
  const std::string make_passwd =
      std::string(kHtpasswd) + " -bc " + passwd + " " + user + " " + password + " >/dev/null 2>&1";
  if (std::system(make_passwd.c_str()) != 0) {
    *error = "htpasswd failed";
    return false;
  }
  ::chmod(passwd.c_str(), 0644);
  port_ = UnusedLoopbackPort();
  const std::string conf = folder_ + "/squid.conf";
  // "http_access deny all" after the allow line refuses anything without valid credentials, and
  // "shutdown_lifetime 0 seconds" keeps squid from lingering when stopped.
  std::ofstream(conf) << "http_port 127.0.0.1:" << port_ << "\n"
                      << "pid_filename " << folder_ << "/squid.pid\n"
                      << "cache_log " << folder_ << "/cache.log\n"
                      << "access_log stdio:" << folder_ << "/access.log\n"
                      << "cache_store_log none\n"
                      << "coredump_dir " << folder_ << "\n"
                      << "cache deny all\n"
                      << "cache_mem 8 MB\n"
                      << "pinger_enable off\n"
                      << "netdb_filename none\n"
                      << "shutdown_lifetime 0 seconds\n"
                      << "auth_param basic program " << kNcsaAuth << " " << passwd << "\n"
                      << "auth_param basic children 2\n"
                      << "auth_param basic realm vqr-test\n"
                      << "acl authenticated proxy_auth REQUIRED\n"
                      << "http_access allow authenticated\n"
                      << "http_access deny all\n";
  squid_ = std::make_unique<ChildProcess>(std::vector<std::string>{kSquid, "-N", "-f", conf},
                                          ChildProcess::Options{});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // A squid that exits early, for example on a bad config, ends the wait at once instead of
    // after 20 s.
    if (!squid_->running()) break;
    if (Accepts(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  *error = "squid did not start: " + squid_->Output() + ReadFile(folder_ + "/cache.log");
  return false;
}

// Can run more than once: the child is reset and the folder name cleared, so the destructor after
// an explicit Stop does nothing more.
void SquidProxy::Stop() {
  if (squid_) squid_->Stop();
  squid_.reset();
  if (!folder_.empty()) std::filesystem::remove_all(folder_);
  folder_.clear();
}

std::string SquidProxy::AccessLog(std::string_view awaited) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::string log = ReadFile(folder_ + "/access.log");
    // An empty `awaited` returns the first read; otherwise it polls every 50 ms and, after 10 s,
    // returns the last read even without the text.
    if (awaited.empty() || log.find(awaited) != std::string::npos ||
        std::chrono::steady_clock::now() >= deadline) {
      return log;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace vqr::e2e

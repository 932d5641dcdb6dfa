/*
 * Drives the unattended service. Run checks the relay, computer ID and access key, creates the
 * RelayLink, then alternates registering and polling, doubling its pause after failed
 * registrations. When a poll carries a session, StartClient forks the customer program into the
 * graphical session, and a reaper thread waits on it and reports through ClientEnded. Stop, Pause
 * and SetState share mu_ with the run and reaper threads, while SetState also serializes the state
 * file writes under state_files_mu_, taken before mu_. The session password and proxy credentials
 * reach the child only through its environment, built by ClientCommand and ClientEnvironment.
 */
#include "service/service_daemon.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "app/command_line.h"
#include "platform/processes.h"
#include "protocol/computer_records.h"
#include "protocol/session_records.h"
#include "transport/relay_host.h"

// ClientEnvironment scans the service's own environment through this to pass on selected
// variables.
extern char** environ;

namespace vqr::service {
namespace {

constexpr char kDefaultClient[] = "/usr/bin/vqr_k";

// Accepts only text that is digits to its very end and lies in 1..kMaxComputerId: "12a" stops
// before the end, "0" is rejected, and leading blanks fail.
std::optional<uint32_t> ParseComputerId(const std::string& text) {
  uint32_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size() || id == 0 ||
      id > protocol::kMaxComputerId) {
    return std::nullopt;
  }
  return id;
}

// The customer program's environment: the session's display and authority, the user's home and
// name, a plain PATH, and the VQR_ variables of the service's own environment (test settings and
// the extra authorities of a private relay).
std::vector<std::string> ClientEnvironment(const GraphicalSession& session,
                                           const std::vector<std::string>& private_args) {
  // The environment starts empty, so nothing from the service's own environment reaches the child
  // except what is added below.
  std::vector<std::string> env = {"DISPLAY=" + session.display,
                                  "PATH=/usr/local/bin:/usr/bin:/bin"};
  if (!session.xauthority.empty()) env.push_back("XAUTHORITY=" + session.xauthority);
  if (!session.home.empty()) env.push_back("HOME=" + session.home);
  if (!session.user.empty()) {
    env.push_back("USER=" + session.user);
    env.push_back("LOGNAME=" + session.user);
  }
  std::string joined;
  // The private arguments are joined with single spaces into one variable's value, e.g. {"/pwd:x",
  // "/httpauth:y"} gives "/pwd:x /httpauth:y".
  for (const std::string& a : private_args) joined += (joined.empty() ? "" : " ") + a;
  env.push_back(std::string(platform::kPrivateArgsVariable) + "=" + joined);
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    // An inherited private-args variable is skipped so the one set above is the only one in the
    // list.
    if (entry.starts_with("VQR_") && !entry.starts_with("VQR_SERVICE_") &&
        !entry.starts_with(std::string(platform::kPrivateArgsVariable) + "=")) {
      env.emplace_back(entry);
    }
    // Only when the session has no uid and no home is the service's own HOME passed on.
    if (!session.uid && entry.starts_with("HOME=") && session.home.empty()) env.emplace_back(entry);
  }
  return env;
}

}  // namespace

// argv holds only non-secret switches: client path, session ID, relay and filtered Parameters, in
// that order. The session password and proxy user and password go to *private_args as quoted
// switches.
std::vector<std::string> ClientCommand(const ServiceConfig& config, uint32_t session_id,
                                       const std::string& password,
                                       std::vector<std::string>* private_args) {
  std::string client = config.Get("Client");
  if (client.empty()) client = kDefaultClient;
  std::vector<std::string> argv = {client, "/serviceclient", "/sid:" + std::to_string(session_id),
                                   "/server:" + config.Get("Relay")};
  private_args->push_back(app::QuotedSwitch("/pwd:", password));
  const ProxyCredentials proxy = DecodeExtraData(config.Get("ExtraData"));
  // Both user and password are needed; a proxy address alone adds nothing here.
  if (!proxy.user.empty() && !proxy.password.empty()) {
    private_args->push_back(app::QuotedSwitch("/httpauth:", proxy.user + ":" + proxy.password));
  }
  // Parameters pass through ClientSwitches, so only its known switches follow the fixed ones.
  for (std::string& s : ClientSwitches(config.Get("Parameters"))) argv.push_back(std::move(s));
  return argv;
}

// Writes to "<path>.new" and renames it over the target, so a reader sees either the old or the
// new content whole.
bool WriteStateFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new";
  FILE* f = std::fopen(temporary.c_str(), "we");
  if (!f) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool closed = std::fclose(f) == 0;
  ::chmod(temporary.c_str(), 0644);
  // On any failure the temporary file is removed and the target keeps its old content.
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

ServiceDaemon::ServiceDaemon(ServiceConfig config, transport::LogSink log, Timings timings)
    : config_(std::move(config)),
      log_(std::move(log)),
      timings_(timings),
      state_dir_(config_.state_dir()) {}

// Joining the reaper keeps its lambda from using this object after destruction.
ServiceDaemon::~ServiceDaemon() {
  Stop();
  if (reaper_.joinable()) reaper_.join();
}

// The client PID is read under mu_, but the signal is sent after the lock is released.
void ServiceDaemon::Stop() {
  pid_t client = 0;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    client = client_pid_;
    // Interrupt only shuts the socket down: it neither sends nor waits.
    if (link_) link_->Interrupt();
  }
  // Wakes any Pause so the run loop sees stopping_ at once.
  stop_changed_.notify_all();
  // The session of a stopped service ends with it.
  if (client > 0) ::kill(client, SIGTERM);
}

bool ServiceDaemon::Pause(std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  // wait_for returns the predicate's value, true when stopped, so this returns true only after
  // waiting the full time.
  return !stop_changed_.wait_for(lock, wait, [this] { return stopping_; });
}

// Takes state_files_mu_ before mu_, per the declared lock order, so concurrent callers write the
// files in the order their changes were made.
void ServiceDaemon::SetState(const std::string& service_name, const std::string& last_error) {
  std::lock_guard files(state_files_mu_);
  std::string name, error;
  {
    std::lock_guard lock(mu_);
    service_name_ = service_name;
    // A running customer program is the state, whatever the relay link does meanwhile.
    last_error_ = client_pid_ > 0 ? std::string("CONNECTED") : last_error;
    name = service_name_;
    error = last_error_;
  }
  // File writes happen with mu_ released; only state_files_mu_ is still held.
  WriteStateFile(state_dir_ + "/ServiceName", name);
  WriteStateFile(state_dir_ + "/LastError", error);
}

int ServiceDaemon::Run() {
  ::mkdir(state_dir_.c_str(), 0755);
  const auto host = transport::ParseRelayHost(config_.Get("Relay"));
  const auto id = ParseComputerId(config_.Get("ComputerId"));
  key_ = config_.Get("AccessKey");
  // The reason logged is the first failing check, in this order: relay, computer ID, key length.
  if (!host || !id || key_.size() != protocol::kAccessKeyLength) {
    const std::string why = !host ? "no relay is configured"
                            : !id ? "no computer ID is configured"
                                  : "no access password is configured";
    Log(why);
    SetState("", why);
    return 1;
  }
  computer_id_ = *id;
  transport::tls::TlsTrust trust;
  if (const char* ca = std::getenv("VQR_TEST_CA_FILE"); ca && *ca) trust.extra_ca_file = ca;
  {
    std::lock_guard lock(mu_);
    link_ = std::make_unique<RelayLink>(*host, trust, log_);
    // A Stop that came before the link existed could not interrupt it, so that is done here.
    if (stopping_) link_->Interrupt();
  }
  SetState("", "");

  // Pauses after failed registrations double: with the default timings 1000, 2000, 4000, 8000,
  // 16000, then 30000 ms, capped at longest_retry.
  std::chrono::milliseconds retry = timings_.first_retry;
  while (!stopping()) {
    if (token_ == 0 && !Register()) {
      if (!Pause(retry)) break;
      retry = std::min(retry * 2, timings_.longest_retry);
      continue;
    }
    retry = timings_.first_retry;
    // A failed poll pauses first_retry; when it also cleared token_, the next pass registers
    // again.
    if (!PollOnce() && !Pause(retry)) break;
  }
  // While a customer program still runs, SetState keeps LastError at "CONNECTED".
  SetState("", "");
  return 0;
}

bool ServiceDaemon::stopping() {
  std::lock_guard lock(mu_);
  return stopping_;
}

bool ServiceDaemon::Register() {
  protocol::LoginRequest request;
  request.type = protocol::kRegisterComputer;
  request.session_id = computer_id_;
  request.password = key_;
  request.user_name = "computer";
  auto answer =
      link_->Exchange(request.Encode(), protocol::AnswerSize(request.type), timings_.answer_wait);
  if (!answer) {
    // The link's refusal text, when it has one, is more specific than the generic message.
    SetState("", link_->refusal().empty() ? "the relay cannot be reached" : link_->refusal());
    return false;
  }
  auto registered = protocol::RegisterAnswer::Decode(*answer);
  if (!registered) {
    // An answer that is not a registration answer may still carry an error in its header.
    const auto head = protocol::AnswerHeader::Read(*answer);
    const std::string why = head ? head->error : std::string("the relay's answer cannot be read");
    Log("registration refused: " + why);
    SetState("", "registration refused: " + why);
    return false;
  }
  token_ = registered->token;
  Log("registered as computer " + std::to_string(computer_id_));
  SetState(kServiceName, "");
  return true;
}

bool ServiceDaemon::PollOnce() {
  // A poll carries the computer ID and the token from the last registration.
  const protocol::RequestHeader head{protocol::kComputerPoll, computer_id_, token_, 0};
  auto answer = link_->Exchange(head.Encode(), protocol::AnswerSize(protocol::kComputerPoll),
                                timings_.answer_wait);
  if (!answer) {
    // The relay may have restarted and forgotten the registration: register again.
    token_ = 0;
    // After Stop the failure comes from the interrupted link, so no error is written.
    if (!stopping()) SetState("", "the relay cannot be reached");
    return false;
  }
  auto offer = protocol::ComputerOffer::Decode(*answer);
  if (!offer) {
    token_ = 0;
    const auto refused = protocol::AnswerHeader::Read(*answer);
    SetState("", "registration lost: " + (refused ? refused->error : std::string("no answer")));
    return false;
  }
  SetState(kServiceName, "");
  // A zero session ID means the poll offered no session.
  if (offer->session_id != 0) StartClient(offer->session_id, offer->password);
  return true;
}

void ServiceDaemon::StartClient(uint32_t session_id, const std::string& password) {
  {
    std::lock_guard lock(mu_);
    // client_pid_ is set only on this thread, so after this check no other start can slip in
    // before it is set below.
    if (client_pid_ > 0) {
      Log("session " + std::to_string(session_id) + " refused: a session runs");
      return;
    }
  }
  SessionSources sources;
  sources.run = RunForOutput;
  const auto session = FindGraphicalSession(config_, sources);
  if (!session) {
    Log("session " + std::to_string(session_id) + " refused: no graphical session was found");
    SetState(kServiceName, "no graphical session was found");
    return;
  }
  std::vector<std::string> private_args;
  const std::vector<std::string> argv = ClientCommand(config_, session_id, password, &private_args);
  const std::vector<std::string> env = ClientEnvironment(*session, private_args);
  // These pointers refer into argv and env, which live until this function returns; the child uses
  // its own copies after fork.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // The user changes only when the session has a uid, the service runs as root and that uid is not
  // root.
  const bool change_user = session->uid && ::geteuid() == 0 && *session->uid != 0;

  const pid_t pid = ::fork();
  if (pid < 0) {
    SetState(kServiceName, "the customer program could not be started");
    return;
  }
  if (pid == 0) {
    ::setsid();
    // Groups are set before the user ID, since the process can no longer change them afterwards;
    // exit status 126 marks this failure.
    if (change_user && (::initgroups(session->user.c_str(), session->gid) != 0 ||
                        ::setgid(session->gid) != 0 || ::setuid(*session->uid) != 0)) {
      ::_exit(126);
    }
    // Falls back to "/" when the home folder cannot be entered; an execve failure exits with 127.
    if (!session->home.empty() && ::chdir(session->home.c_str()) != 0) (void)!::chdir("/");
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  Log("session " + std::to_string(session_id) + ": customer program started on " +
      session->display + (session->user.empty() ? "" : " for " + session->user) + ", process " +
      std::to_string(pid));
  {
    std::lock_guard lock(mu_);
    client_pid_ = pid;
  }
  SetState(kServiceName, "CONNECTED");
  // The previous reaper has already reported its child, so this join waits at most for that thread
  // to finish.
  if (reaper_.joinable()) reaper_.join();
  reaper_ = std::thread([this, pid] {
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ClientEnded(pid, status);
  });
}

void ServiceDaemon::ClientEnded(pid_t pid, int status) {
  std::string name;
  {
    std::lock_guard lock(mu_);
    // client_pid_ is cleared only for the program it still names.
    if (client_pid_ == pid) client_pid_ = 0;
    name = service_name_;
  }
  const std::string how = WIFEXITED(status) ? "with " + std::to_string(WEXITSTATUS(status))
                                            : std::string("by a signal");
  Log("customer program " + std::to_string(pid) + " ended " + how);
  const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  // With client_pid_ now 0, LastError takes the value given: empty after exit 0, else for example
  // "the customer program ended with 3".
  SetState(name, failed ? "the customer program ended " + how : "");
}

}  // namespace vqr::service

/*
 * Runs Program end to end against fakes. Each Run builds a Program whose subsystem factory creates
 * a fresh FakeSubsystems, which records each subsystem call in order, while FakeFrontEnd records
 * each front-end call as a text event. A test scripts the join result and sets hooks that fire
 * during the join, on each call, or when a side starts; hooks that act as the session master hand
 * their work to helper threads through Later, and Run joins those threads before it returns.
 * UiThread stands in for a single windows thread, so a wait between it and the program shows up as
 * a timeout. Tests then compare exit codes, recorded call sequences, front-end events and the
 * transfer log file.
 */
#include "app/program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "platform/fake/fake_platform.h"

namespace vqr::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Records everything shown; answers questions with "cancel".
class FakeFrontEnd : public FrontEnd {
 public:
  using FrontEnd::ShowStatus;
  // Without run_on_ui the event is recorded on the caller's thread. With it, the event is recorded
  // only if the UI thread runs the job in time; otherwise it is recorded with the prefix "stuck",
  // which the window-request test asserts never appears.
  void ShowStatus(std::string_view text, std::function<void()>) override {
    const std::string event = "status " + std::string(text);
    if (!run_on_ui) return Add(event);
    if (!run_on_ui([&] { Add(event); })) Add("stuck " + event);
  }

  // When set, status texts are shown on a "UI thread" through this, as the windows do; false: the
  // UI thread did not get to it.
  std::function<bool(std::function<void()>)> run_on_ui;
  void CloseStatus() override { Add("close-status"); }
  // The title, the text and the tags " [error]" and " [system]" go into one event string, so tests
  // can match the whole message or just its tags with HasSubstr.
  Answer ShowMessage(std::string_view text, std::string_view title, Buttons, Icon icon,
                     bool system_modal) override {
    Add("message " + std::string(title) + ": " + std::string(text) +
        (icon == Icon::kError ? " [error]" : "") + (system_modal ? " [system]" : ""));
    return Answer::kOk;
  }
  // Always declines, so no session ID is ever supplied through this prompt.
  std::optional<JoinCredentials> AskSessionId(const JoinCredentials&, std::string_view) override {
    Add("ask-session-id");
    return std::nullopt;
  }
  // Every prompt gets the same answer, which CommandLineMessagesAndTheInfoPrompt expects to find
  // in options().session_information.
  std::optional<std::string> AskText(std::string_view title, std::string_view, bool) override {
    Add("ask " + std::string(title));
    return std::string("typed info");
  }
  void ShowSessionEnded(std::string_view text) override { Add("ended " + std::string(text)); }

  // Returns a copy taken under the lock, so callers can iterate over it while the program's
  // threads keep adding events.
  std::vector<std::string> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  // rfind with position 0 can only match at the start, so this is a prefix test: "ended" matches
  // "ended The session has ended." but not "status ended".
  bool Saw(const std::string& prefix) {
    for (const std::string& e : Events()) {
      if (e.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

 private:
  void Add(std::string e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
  }
  std::mutex mu_;
  std::vector<std::string> events_;
};

// A stand-in for the windows' thread: runs jobs in turn. Call waits for its job, but at most 5 s,
// so that a thread waiting for the other shows as a failure rather than a test that never ends.
class UiThread {
 public:
  // thread_ is declared last, so mu_, cv_, jobs_ and quit_ are already constructed when Loop
  // starts running on the new thread.
  UiThread() : thread_([this] { Loop(); }) {}
  // Loop returns only once the queue is empty, so jobs still queued at destruction run before join
  // returns.
  ~UiThread() {
    {
      std::lock_guard lock(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Post(std::function<void()> job) {
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
  }
  // The promise is shared with the job, so it stays valid if Call gives up after 5 s and the job
  // runs later. Call then returns false, and the job may still run at any later time.
  bool Call(std::function<void()> job) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    Post([job = std::move(job), done] {
      job();
      done->set_value();
    });
    return ran.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  }

 private:
  // The lock is released while a job runs, so the job can Post or Call from this thread, and other
  // threads can queue work meanwhile.
  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
      // Waking with an empty queue can only mean quit_ is set, because the wait predicate is
      // otherwise false.
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;  // guarded by mu_
  bool quit_ = false;                       // guarded by mu_
  std::thread thread_;
};

// Every subsystem at once, recording each call in order. The join's outcome and what the "master"
// does after it are scripted per test.
class FakeSubsystems : public NetworkLayer,
                       public SessionControl,
                       public ScreenSharing,
                       public ViewerWindow,
                       public Recorder,
                       public SessionWorkers {
 public:
  // ctx_ is the context handed to the factory; each hook receives it so a test can reach the
  // program's state.
  explicit FakeSubsystems(ProgramContext& ctx) : ctx_(ctx) {}

  // The comma operator records the call and then yields true, so starting the network always
  // succeeds.
  bool StartNetwork() override { return Add("StartNetwork"), true; }
  // on_join runs before the scripted result is returned, so a test can set the direction, end the
  // session or request a stop while the program is still inside the join.
  JoinResult JoinAndConnect(int32_t sid) override {
    Add("JoinAndConnect " + std::to_string(sid));
    if (on_join) on_join(ctx_);
    return join_result;
  }
  void StopNetwork() override { Add("StopNetwork"); }
  void ReportNameAndDirection(SessionDirection d) override {
    Add("Report " + std::to_string(static_cast<int>(d)));
  }
  bool IsSessionMaster() const override { return master; }
  void ShutDownOthers(int ms) override { Add("ShutDownOthers " + std::to_string(ms)); }
  void SendViewerReadyQuery() override { Add("SendViewerReadyQuery"); }
  void WaitForPacketSenders(int) override { Add("WaitForPacketSenders"); }
  void BuildToolbar() override { Add("BuildToolbar"); }
  // on_side_running fires only when the capture succeeds, so a failed capture starts no master
  // thread.
  bool StartCapture() override {
    Add("StartCapture");
    if (capture_ok && on_side_running) on_side_running(ctx_);
    return capture_ok;
  }
  void StopCapture() override { Add("StopCapture"); }
  void RemoveToolbar() override { Add("RemoveToolbar"); }
  bool StartViewer() override {
    Add("StartViewer");
    if (on_side_running) on_side_running(ctx_);
    return true;
  }
  void CloseViewer() override { Add("CloseViewer"); }
  // Any path ending in ".vqr" counts as a recording; the fixture stores /home/u/demo.vqr for the
  // playback test.
  bool IsRecording(const std::string& path) override { return path.ends_with(".vqr"); }
  void StartRecording(const std::string& name) override { Add("StartRecording " + name); }
  void StopRecording() override { Add("StopRecording"); }
  void StartChat(const std::string& user) override { Add("StartChat " + user); }
  void StartClipboard() override { Add("StartClipboard"); }
  void StartCollaboration() override { Add("StartCollaboration"); }
  void StopClipboardAndChat(int) override { Add("StopClipboardAndChat"); }
  void StopCollaboration(int) override { Add("StopCollaboration"); }

  std::vector<std::string> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

  // The defaults describe a plain session: the join succeeds, capture works, and this participant
  // is not the master.
  JoinResult join_result = JoinResult::kJoined;
  bool capture_ok = true;
  bool master = false;
  std::function<void(ProgramContext&)> on_join;
  // Called (on the program's thread) each time a side starts; a test starts a "master" thread here.
  std::function<void(ProgramContext&)> on_side_running;
  // Called with each call as it is made.
  std::function<void(ProgramContext&, const std::string&)> on_call;

 private:
  // on_call runs before mu_ is taken, on the caller's thread, so the hook can inspect program
  // state without holding this lock.
  void Add(std::string c) {
    if (on_call) on_call(ctx_, c);
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(c));
  }
  ProgramContext& ctx_;
  std::mutex mu_;
  std::vector<std::string> calls_;
};

class ProgramTest : public ::testing::Test {
 protected:
  // exe_path is what a restart launches as argv[0]. mkdtemp fills in the template in place; its
  // result is copied into state_dir_ before dir goes out of scope, and the trailing slash is kept
  // in the folder path.
  ProgramTest() {
    fake_.processes->exe_path = "/opt/velquor/vqr_k";
    // The transfer log is a real file.
    char dir[] = "/tmp/vqr-program-test-XXXXXX";
    state_dir_ = mkdtemp(dir);
    fake_.folders->state = state_dir_ + "/";
    fake_.files->files["/home/u/demo.vqr"] = "recording";
  }

  // The short timings keep waiting tests fast; for example, a test that never sets a direction
  // gives up after 200 ms. The factory builds a new FakeSubsystems for each Program and lets
  // script configure it before the six interface pointers, all to the same object, are returned.
  int Run(std::vector<std::string> args, std::function<void(FakeSubsystems&)> script = {}) {
    ProgramTimings t;
    t.direction_wait = std::chrono::milliseconds(200);
    t.side_poll = std::chrono::milliseconds(1);
    t.participant_left_wait = std::chrono::milliseconds(10);
    program_ = std::make_unique<Program>(
        *fake_.platform, front_end_,
        [this, script](ProgramContext& ctx) {
          subsystems_ = std::make_unique<FakeSubsystems>(ctx);
          if (script) script(*subsystems_);
          Subsystems s;
          s.network = subsystems_.get();
          s.session = subsystems_.get();
          s.screen = subsystems_.get();
          s.viewer = subsystems_.get();
          s.recorder = subsystems_.get();
          s.workers = subsystems_.get();
          return s;
        },
        t);
    // The program name is prepended as argv[0], so tests pass only the arguments.
    args.insert(args.begin(), "vqr_k");
    int status = program_->Run(args);
    // Helper threads hold references to the context owned by program_, so they are joined here,
    // before the next Run can replace program_.
    for (auto& t : helpers_) t.join();
    helpers_.clear();
    return status;
  }

  // A "master" acting from another thread, as the relay reader would.
  void Later(std::function<void()> f) { helpers_.emplace_back(std::move(f)); }

  // Removes the temporary state folder together with the transfer log written into it.
  ~ProgramTest() override { std::filesystem::remove_all(state_dir_); }
  // Reads the file at the path the log reports, in binary; a missing file yields an empty string.
  std::string ReadLog() {
    std::ifstream in(program_->log().TransferLogPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Members are destroyed in reverse order, so program_ goes before subsystems_ and front_end_,
  // both of which it refers to, and helpers_ has already been emptied by Run.
  std::string state_dir_;
  platform::FakePlatform fake_;
  FakeFrontEnd front_end_;
  std::unique_ptr<FakeSubsystems> subsystems_;
  std::unique_ptr<Program> program_;
  std::vector<std::thread> helpers_;
};

// A plain failed join must end with kExitJoinFailed, show a system-modal error naming the log
// file, and leave a log that was really written.
TEST_F(ProgramTest, FailedJoinShowsConnErrWritesTheLogAndEndsWithFailure) {
  int status = Run({"/sid:12345"}, [](FakeSubsystems& s) { s.join_result = JoinResult::kFailed; });
  EXPECT_EQ(status, kExitJoinFailed);
  EXPECT_TRUE(front_end_.Saw("message Velquor 2.23: Connection could not be established."));
  EXPECT_THAT(front_end_.Events(), testing::Contains(HasSubstr("[error] [system]")));
  EXPECT_EQ(subsystems_->Calls().front(), "StartNetwork");
  EXPECT_THAT(subsystems_->Calls(), testing::Contains("JoinAndConnect 12345"));
  EXPECT_FALSE(front_end_.Saw("ended"));  // never joined: no session-ended window
  // The transfer log went to its file.
  EXPECT_THAT(front_end_.Events(), testing::Contains(HasSubstr(program_->log().TransferLogPath())));
  EXPECT_THAT(ReadLog(), HasSubstr("transfer log started for version 2.23"));
}

// With the state folder missing, the log falls back to the temporary folder, and the connection
// error must name that path and not the unusable one.
TEST_F(ProgramTest, ConnErrNamesTheLogFileThatWasReallyWritten) {
  // The state folder cannot take the file: it goes to the temporary folder, and so does the text.
  fake_.folders->state = state_dir_ + "/missing/";
  fake_.folders->temp = state_dir_ + "/tmp/";
  std::filesystem::create_directories(fake_.folders->temp);
  Run({"/sid:12345"}, [](FakeSubsystems& s) { s.join_result = JoinResult::kFailed; });
  const std::string written = state_dir_ + "/tmp/transfer.log";
  EXPECT_TRUE(std::filesystem::exists(written));
  EXPECT_THAT(front_end_.Events(), testing::Contains(HasSubstr(written)));
  EXPECT_THAT(front_end_.Events(), Not(testing::Contains(HasSubstr("/missing/"))));
}

TEST_F(ProgramTest, CancelledOrExplainedJoinShowsNoConnErrButStillWritesTheLog) {
  // Removing the previous log first proves that each run writes its own file; on the first pass
  // program_ is still null, so a path that does not exist is removed instead.
  for (bool cancelled : {true, false}) {
    std::filesystem::remove(program_ ? program_->log().TransferLogPath()
                                     : std::string("/nonexistent"));
    // Destroying and rebuilding front_end_ in place clears its events while keeping the address
    // the next Program receives.
    front_end_.~FakeFrontEnd();
    new (&front_end_) FakeFrontEnd();
    int status = Run({"/sid:1"}, [cancelled](FakeSubsystems& s) {
      s.join_result = JoinResult::kFailed;
      // Either flag tells the program that the user already knows, so no connection error is
      // shown, but the log is still written.
      s.on_join = [cancelled](ProgramContext& ctx) {
        (cancelled ? ctx.state.user_cancelled : ctx.state.error_shown) = true;
      };
    });
    EXPECT_EQ(status, kExitJoinFailed);
    EXPECT_FALSE(front_end_.Saw("message")) << cancelled;
    EXPECT_THAT(ReadLog(), HasSubstr("transfer log started")) << cancelled;
  }
}

TEST_F(ProgramTest, SecretsFromTheCommandLineNeverReachTheTransferLog) {
  // The join hook writes the password and proxy credentials into a log line, yet the file must
  // keep the line's prefix without either secret value.
  Run({"/sid:12345", "/pwd:hunter22", "/httpauth:bob:proxypass"}, [](FakeSubsystems& s) {
    s.join_result = JoinResult::kFailed;
    s.on_join = [](ProgramContext& ctx) {
      ctx.log.LogLine("join record: pwd=" + ctx.options.session_password +
                      " proxy=" + ctx.options.proxy_credentials);
    };
  });
  std::string log = ReadLog();
  EXPECT_THAT(log, HasSubstr("join record: pwd="));
  EXPECT_THAT(log, Not(HasSubstr("hunter22")));
  EXPECT_THAT(log, Not(HasSubstr("proxypass")));
}

// Without SetDirection, the 200 ms direction wait runs out. Because the join succeeded, the ended
// window still shows.
TEST_F(ProgramTest, NoDirectionFromTheMasterEndsWithClientNoReact) {
  int status = Run({"/sid:12345"});
  EXPECT_EQ(status, kExitNoDirection);
  EXPECT_TRUE(
      front_end_.Saw("status Waiting for the session master"));  // BEGINTRANSFER while waiting
  EXPECT_TRUE(front_end_.Saw("message Velquor 2.23: The remote client didn't react."));
  for (const std::string& c : subsystems_->Calls()) EXPECT_NE(c, "StartCollaboration");
  EXPECT_TRUE(front_end_.Saw("ended"));  // joined, so the session-ended window shows
}

// The first side to run is asked to change direction and the second to shut down. Each helper
// retries, because RequestTermination is refused until the side is running.
TEST_F(ProgramTest, ChangeDirectionDuringShowingRunsViewingNextThenShutsDownInOrder) {
  int sides = 0;
  int status = Run({"/sid:12345"}, [&](FakeSubsystems& s) {
    s.on_join = [](ProgramContext& ctx) { ctx.state.SetDirection(SessionDirection::kShowing); };
    s.on_side_running = [&](ProgramContext& ctx) {
      auto request =
          ++sides == 1 ? TerminationRequest::kChangeDirection : TerminationRequest::kShutDown;
      Later([&ctx, request] {
        while (!ctx.state.RequestTermination(request)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
    };
    // From the first side's start to the second's, a side runs or is on its way at every
    // moment: a participant command that comes meanwhile always has a side to wait for.
    s.on_call = [](ProgramContext& ctx, const std::string& call) {
      // The static set is built once and shared by every call of the hook.
      static const std::set<std::string> kBetween = {
          "Report 1",      "BuildToolbar", "SendViewerReadyQuery", "StartCapture", "StopCapture",
          "RemoveToolbar", "Report 2",     "StartViewer"};
      if (!kBetween.contains(call)) return;
      auto on_its_way = [](const Side& side) {
        return side.state() == SideState::kStarting || side.state() == SideState::kRunning ||
               side.state() == SideState::kChangingDirection;
      };
      EXPECT_TRUE(on_its_way(ctx.state.showing()) || on_its_way(ctx.state.viewing())) << call;
    };
  });
  EXPECT_EQ(status, kExitOk);
  // Showing (Report 1) comes first, then viewing (Report 2), followed by a fixed teardown order;
  // the chat is started with the default user name.
  EXPECT_THAT(
      subsystems_->Calls(),
      ElementsAre("StartNetwork", "StartChat " + program_->options().user_name,
                  "JoinAndConnect 12345", "StartClipboard", "StartCollaboration", "Report 1",
                  "BuildToolbar", "SendViewerReadyQuery", "StartCapture", "Report 1", "StopCapture",
                  "RemoveToolbar", "Report 2", "StartViewer", "CloseViewer", "StopClipboardAndChat",
                  "WaitForPacketSenders", "StopNetwork", "StopCollaboration", "StopRecording"));
  EXPECT_TRUE(front_end_.Saw("ended The session has ended."));
  // No process was launched, so nothing restarted.
  EXPECT_TRUE(fake_.processes->started.empty());
  EXPECT_EQ(program_->state().showing().state(), SideState::kIdle);
  EXPECT_EQ(program_->state().viewing().state(), SideState::kIdle);
}

// A window hands a request to the side from the UI thread while the side needs that thread for its
// status text: whether the window waits for the side (a participant command's way) or leaves the
// request (the windows' way), the side takes it, releases the window first and ends in order.
TEST_F(ProgramTest, AWindowsRequestNeverLocksTheSideAndTheWindowTogether) {
  // window_waits true uses RequestTermination, which blocks the UI thread until the side takes the
  // request; false uses PostTermination, which returns at once. In both cases, if the side's
  // status text needs the UI thread while that thread is blocked, Call times out and a "stuck"
  // event appears.
  for (bool window_waits : {true, false}) {
    SCOPED_TRACE(window_waits ? "handed" : "posted");
    front_end_.~FakeFrontEnd();
    new (&front_end_) FakeFrontEnd();
    // ui is rebuilt on each pass and joined at the end of it, after Run has joined the helpers.
    UiThread ui;
    front_end_.run_on_ui = [&ui](std::function<void()> job) { return ui.Call(std::move(job)); };
    std::atomic<bool> handed{false};
    int status = Run({"/sid:12345"}, [&](FakeSubsystems& s) {
      s.on_join = [](ProgramContext& ctx) { ctx.state.SetDirection(SessionDirection::kViewing); };
      s.on_side_running = [&](ProgramContext& ctx) {
        // The viewer's Exit: after the side runs, on the UI thread.
        Later([&ctx, &ui, &handed, window_waits] {
          // The request is sent only once the viewing side runs, because until then it would be
          // refused.
          while (ctx.state.viewing().state() != SideState::kRunning) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          ui.Post([&ctx, &handed, window_waits] {
            handed = window_waits ? ctx.state.RequestTermination(TerminationRequest::kTerminate)
                                  : ctx.state.PostTermination(TerminationRequest::kTerminate);
          });
        });
      };
    });
    EXPECT_EQ(status, kExitOk);
    EXPECT_TRUE(handed);
    EXPECT_TRUE(front_end_.Saw("status Terminating"));
    EXPECT_FALSE(front_end_.Saw("stuck")) << testing::PrintToString(front_end_.Events());
    EXPECT_THAT(subsystems_->Calls(), testing::Contains("CloseViewer"));
    EXPECT_EQ(program_->state().viewing().state(), SideState::kIdle);
  }
}

// A stop signal while the program waits for the direction, while a side runs, or before the join:
// the session is left in order (StopNetwork), nothing waits for the user (no session-ended window,
// no CONNERR), and the program ends.
TEST_F(ProgramTest, AStopRequestEndsTheProgramInOrderWhereverItIs) {
  // Four moments for the stop: inside the join, while waiting for the direction, while showing,
  // and while viewing.
  enum class When { kBeforeTheJoin, kWaitingForTheDirection, kShowing, kViewing };
  for (When when :
       {When::kBeforeTheJoin, When::kWaitingForTheDirection, When::kShowing, When::kViewing}) {
    SCOPED_TRACE(static_cast<int>(when));
    front_end_.~FakeFrontEnd();
    new (&front_end_) FakeFrontEnd();
    int status = Run({"/sid:12345"}, [&](FakeSubsystems& s) {
      s.on_join = [&](ProgramContext& ctx) {
        if (when == When::kBeforeTheJoin) {
          // The stop arrives inside the join and the join then fails, so the exit is
          // kExitJoinFailed, yet no message may show.
          program_->RequestStop();
          s.join_result = JoinResult::kFailed;  // the join gives up
        } else if (when == When::kWaitingForTheDirection) {
          // The stop comes from another thread while the program waits for the direction that is
          // never set.
          Later([this] { program_->RequestStop(); });
        } else {
          ctx.state.SetDirection(when == When::kShowing ? SessionDirection::kShowing
                                                        : SessionDirection::kViewing);
        }
      };
      s.on_side_running = [&](ProgramContext& ctx) {
        Later([this, &ctx] {
          // RunningSide follows the direction set during the join; the helper waits for that side
          // to run before stopping.
          Side* side = ctx.state.RunningSide();
          while (side->state() != SideState::kRunning) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          program_->RequestStop();
        });
      };
    });
    EXPECT_EQ(status, when == When::kBeforeTheJoin ? kExitJoinFailed : kExitOk);
    EXPECT_FALSE(front_end_.Saw("message")) << testing::PrintToString(front_end_.Events());
    EXPECT_FALSE(front_end_.Saw("ended"));
    EXPECT_THAT(subsystems_->Calls(), testing::Contains("StopNetwork"));
    if (when == When::kShowing) {
      EXPECT_THAT(subsystems_->Calls(), testing::Contains("StopCapture"));
    }
    if (when == When::kViewing) {
      EXPECT_THAT(subsystems_->Calls(), testing::Contains("CloseViewer"));
    }
  }
}

TEST_F(ProgramTest, ASessionEndedBeforeTheDirectionEndsQuietly) {
  // The relay closing before any direction counts as a normal end: no "client didn't react"
  // message, but the ended window shows.
  int status = Run({"/sid:12345"}, [this](FakeSubsystems& s) {
    s.on_join = [this](ProgramContext& ctx) {
      Later([&ctx] { ctx.state.EndSession(kEndedRelayClosed); });
    };
  });
  EXPECT_EQ(status, kExitOk);
  EXPECT_FALSE(front_end_.Saw("message"));  // no CLIENTNOREACT
  EXPECT_TRUE(front_end_.Saw("ended The session has ended."));
  for (const std::string& c : subsystems_->Calls()) EXPECT_NE(c, "StartCollaboration");
}

TEST_F(ProgramTest, ASideThatStartsAfterTheSessionEndedShutsDownAtOnce) {
  int status = Run({"/sid:12345"}, [](FakeSubsystems& s) {
    // EndSession finds no running side, so only the ended flag is set; the viewer that starts
    // afterwards must see the flag and close at once.
    s.on_join = [](ProgramContext& ctx) {
      ctx.state.SetDirection(SessionDirection::kViewing);
      ctx.state.EndSession(kEndedRelayClosed);  // no side runs yet: only the flag
    };
  });
  EXPECT_EQ(status, kExitOk);
  EXPECT_THAT(subsystems_->Calls(), testing::Contains("CloseViewer"));
  EXPECT_EQ(program_->state().viewing().state(), SideState::kIdle);
}

// A master whose capture fails must remove the toolbar, shut the others down and only then stop
// the network.
TEST_F(ProgramTest, CaptureThatCannotStartEndsTheSessionAndAMasterClosesItForAll) {
  int status = Run({"/sid:12345"}, [](FakeSubsystems& s) {
    s.capture_ok = false;
    s.master = true;
    s.on_join = [](ProgramContext& ctx) { ctx.state.SetDirection(SessionDirection::kShowing); };
  });
  EXPECT_EQ(status, kExitOk);
  auto calls = subsystems_->Calls();
  // at returns calls.size() for a missing call, so a missing call on the left of EXPECT_LT makes
  // it fail.
  auto at = [&](const std::string& c) {
    return std::find(calls.begin(), calls.end(), c) - calls.begin();
  };
  EXPECT_LT(at("StartCapture"), at("RemoveToolbar"));
  EXPECT_LT(at("RemoveToolbar"), at("ShutDownOthers 1"));
  EXPECT_LT(at("ShutDownOthers 1"), at("StopNetwork"));
  EXPECT_TRUE(front_end_.Saw("status Cleaning up && terminating ..."));
}

TEST_F(ProgramTest, LostPacketsRestartTheProgramInTheSameSession) {
  // Setting restart_requested and then ending with packets lost must launch one new process with
  // the same session and user arguments. The password goes separately, in private_args, and no
  // ended window appears.
  Run({"/sid:12345", "/username:Eve"}, [&](FakeSubsystems& s) {
    s.on_join = [](ProgramContext& ctx) { ctx.state.SetDirection(SessionDirection::kViewing); };
    s.on_side_running = [&](ProgramContext& ctx) {
      Later([&ctx] {
        while (ctx.state.viewing().state() != SideState::kRunning) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ctx.state.restart_requested = true;
        ctx.state.EndSession(kEndedPacketsLost);
      });
    };
  });
  ASSERT_EQ(fake_.processes->started.size(), 1u);
  EXPECT_THAT(fake_.processes->started[0].argv,
              ElementsAre("/opt/velquor/vqr_k", "/sid:12345", "/username:Eve"));
  EXPECT_THAT(fake_.processes->started[0].private_args, ElementsAre("/pwd:"));
  EXPECT_FALSE(front_end_.Saw("ended"));
}

// A .vqr argument selects playback. No network or Report call is made, and a change-direction
// request ends the playback instead of starting a second viewer.
TEST_F(ProgramTest, PlaybackViewsOnceWithoutNetwork) {
  int status = Run({"/home/u/demo.vqr"}, [&](FakeSubsystems& s) {
    s.on_side_running = [&](ProgramContext& ctx) {
      Later([&ctx] {
        while (!ctx.state.RequestTermination(TerminationRequest::kChangeDirection)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
    };
  });
  EXPECT_EQ(status, kExitOk);
  EXPECT_EQ(program_->options().mode, StartMode::kPlayback);
  for (const std::string& c : subsystems_->Calls()) {
    EXPECT_EQ(c.find("Network"), std::string::npos) << c;
    EXPECT_NE(c.rfind("Report", 0), 0u) << c;
  }
  std::vector<std::string> calls = subsystems_->Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "StartViewer"), 1);
}

TEST_F(ProgramTest, ServiceUpdateReplacesTheServiceProgramAndNothingElse) {
  // The running program's file is what gets copied to the service target.
  fake_.files->files["/opt/velquor/vqr_k"] = "new program";
  fake_.service->autostart["remotescm"] = "/old/vqr_k[1] /scm";
  // The target is the rest of the line, so it comes last.
  int status = Run({"/sid:12345", "/serviceupdate:321$/opt/svc/vqr_k"});
  EXPECT_EQ(status, kExitOk);
  EXPECT_EQ(fake_.processes->waited, std::vector<int>{321});
  EXPECT_EQ(fake_.files->files["/opt/svc/vqr_k"], "new program");
  EXPECT_THAT(fake_.service->calls,
              ElementsAre("stop sightmereservice", "remove smsvc",
                          "write remotescm=/opt/svc/vqr_k /scm", "start sightmereservice"));
  // A service update finishes before the factory runs, so subsystems_ stays null and no front-end
  // event is recorded.
  EXPECT_EQ(subsystems_, nullptr);  // no subsystem was even built
  EXPECT_TRUE(front_end_.Events().empty());
}

// Sessions that the unattended service starts are recorded when asked, into the folder under a
// name with the session ID and the date, and the recording stops as the program ends.
TEST_F(ProgramTest, AServiceClientEndsWithoutTheEndWindowThatNobodyWouldClose) {
  // The service client first: the front end keeps what it saw.
  for (bool service_client : {true, false}) {
    SCOPED_TRACE(service_client);
    std::vector<std::string> args = {"/sid:12345"};
    if (service_client) args.push_back("/serviceclient");
    Run(args, [this](FakeSubsystems& s) {
      s.on_join = [this](ProgramContext& ctx) {
        Later([&ctx] { ctx.state.EndSession(kEndedRelayClosed); });
      };
    });
    // Only a client started without /serviceclient shows the ended window.
    EXPECT_EQ(front_end_.Saw("ended The session has ended."), !service_client);
  }
}

TEST_F(ProgramTest, ServiceClientsRecordTheirSessionWhenAsked) {
  fake_.files->directories.push_back("/rec");
  struct Case {
    std::vector<std::string> args;
    // The expected start of the StartRecording call, compared as a prefix.
    std::string started;  // "" when no recording starts
  } cases[] = {
      {{"/serviceclient", "/record:/rec", "/sid:5"}, "StartRecording /rec/Session 5 "},
      {{"/serviceclient", "/record", "/sid:5"}, "StartRecording "},
      {{"/record:/rec", "/sid:5"}, ""},
      {{"/serviceclient", "/sid:5"}, ""},
  };
  for (const Case& c : cases) {
    // args[1] differs between all cases, so it identifies the case in failures.
    SCOPED_TRACE(c.args[1]);
    // Without a script the join succeeds and no direction comes, so the program ends on the
    // direction timeout; StopRecording must still be the last call in every case.
    Run(c.args);  // joined; the master never chooses a direction
    std::vector<std::string> started;
    for (const std::string& call : subsystems_->Calls()) {
      if (call.starts_with("StartRecording")) started.push_back(call);
    }
    if (c.started.empty()) {
      EXPECT_TRUE(started.empty());
    } else {
      ASSERT_EQ(started.size(), 1u);
      EXPECT_EQ(started[0].substr(0, c.started.size()), c.started);
      // With a directory, the name continues with a timestamp and ".exe", whose length is checked
      // against a template string of the same width; a bare /record gives an empty name.
      if (c.started.size() > std::string("StartRecording ").size()) {
        EXPECT_TRUE(started[0].ends_with(".exe")) << started[0];
        EXPECT_EQ(started[0].size(),
                  c.started.size() + std::string("2026-12-13 15.00.00.exe").size())
            << started[0];
      } else {
        EXPECT_EQ(started[0], c.started);
      }
    }
    EXPECT_EQ(subsystems_->Calls().back(), "StopRecording");
  }
}

// An invalid record directory is shown as a message, and /info prompts for text whose answer
// becomes the session information.
TEST_F(ProgramTest, CommandLineMessagesAndTheInfoPrompt) {
  Run({"/record:/nowhere", "/log", "/info", "/sid:5"},
      [](FakeSubsystems& s) { s.join_result = JoinResult::kFailed; });
  EXPECT_TRUE(front_end_.Saw(
      "message Velquor 2.23: Record directory \"/nowhere/\" doesn't specify a valid directory."));
  EXPECT_TRUE(front_end_.Saw("ask Sitzungsinformation"));
  EXPECT_EQ(program_->options().session_information, "typed info");
}

// A service client writes the same text into the transfer log instead of showing a window that
// nobody would close.
TEST_F(ProgramTest, AServiceClientLogsCommandLineMessagesInsteadOfWaitingForSomeoneToCloseThem) {
  Run({"/serviceclient", "/record:/nowhere", "/sid:5"},
      [](FakeSubsystems& s) { s.join_result = JoinResult::kFailed; });
  EXPECT_FALSE(front_end_.Saw(
      "message Velquor 2.23: Record directory \"/nowhere/\" doesn't specify a valid directory."));
  EXPECT_NE(ReadLog().find("Record directory \"/nowhere/\" doesn't specify a valid directory."),
            std::string::npos);
}

}  // namespace
}  // namespace vqr::app

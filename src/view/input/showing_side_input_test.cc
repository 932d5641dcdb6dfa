/*
 * Runs a real ShowingSide over a fake display and sender. A click record is dropped before the
 * capture starts, injected as move and button events while the capture runs, and dropped again
 * after StopCapture.
 */
#include "view/input/showing_side_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_display.h"
#include "screen/testing/fake_screen_sender.h"
#include "view/remote_input_record.h"

namespace vqr::view {
namespace {

using namespace std::chrono_literals;

// HandleMessage takes a string_view, so the encoded bytes are copied into a string.
std::string Record(const RemoteInput& input) {
  const auto bytes = EncodeRemoteInput(input);
  return std::string(bytes.begin(), bytes.end());
}

// The showing side and its remote input over the fakes alone: records reach the display opened
// for input only while a capture runs.
TEST(ShowingSideInputTest, RecordsAreInjectedIntoTheDisplayWhileTheCaptureRuns) {
  platform::FakeDisplay display(200, 100);
  screen::FakeScreenSender sender;
  screen::sharing::ShowingSideDeps deps;
  deps.open_display = display.Opener();
  deps.sender = &sender;
  screen::sharing::ShowingSide side(deps);
  // The control holder -1 lets every participant control the screen, so sender 2 is allowed.
  ShowingSideInput input(
      side, [] { return -1; }, display.Opener());
  const std::string click =
      Record(MouseInput{10, 20, 0, kMouseAbsolute | kMouseMove | kMouseLeftDown | kMouseLeftUp});

  // No capture runs yet, so HandleMessage returns before Open and no input is ever created.
  input.HandleMessage(click, 2);
  EXPECT_EQ(display.last_input(), nullptr) << "nothing runs: the display is not even opened";

  ASSERT_TRUE(side.StartCapture());
  // Running once the screen was announced and the first pass went out.
  ASSERT_TRUE(sender.WaitUntil([](const auto& ms) { return !ms.empty(); }));
  auto running = [&side] {
    bool is = false;
    side.WithCapture(
        [&is](screen::Capture& c) { is = c.state() == screen::CaptureState::kRunning; });
    return is;
  };
  for (int i = 0; i < 500 && !running(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(running());

  input.HandleMessage(click, 2);
  const std::shared_ptr<platform::FakeInput> injected = display.last_input();
  ASSERT_NE(injected, nullptr);
  EXPECT_EQ(injected->events(),
            (std::vector<std::string>{"move 10,20", "button left down", "button left up"}));

  side.StopCapture();
  // TakeEvents clears the recorded events, so the check below sees only what arrives after the
  // stop.
  injected->TakeEvents();
  input.HandleMessage(click, 2);
  EXPECT_TRUE(injected->events().empty()) << "the capture stopped: records are dropped";
}

}  // namespace
}  // namespace vqr::view

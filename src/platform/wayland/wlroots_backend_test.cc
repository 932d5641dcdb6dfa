// The wlroots backend against a real headless sway and the test client painting known pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/wayland/clipboard_wlroots.h"
#include "platform/wayland/input_injector_wlroots.h"
#include "platform/wayland/screen_wlroots.h"
#include "platform/wayland/testing/sway_server.h"
#include "platform/wayland/testing/test_pattern.h"
#include "platform/wayland/testing/wayland_test_client.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_display.h"

namespace vqr::platform {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

class WlrootsBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sway_ = SwayServer::Start(kWidth, kHeight);
    if (!sway_) GTEST_SKIP() << "headless sway is not available";
    client_ = WaylandTestClient::Start(sway_->socket());
    ASSERT_NE(client_, nullptr) << sway_->Log();
    ASSERT_EQ(client_->width(), kWidth);
    ASSERT_EQ(client_->height(), kHeight);
  }

  // The whole screen as the source has it now.
  static std::vector<uint32_t> Picture(ScreenSource& source) {
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    const auto r =
        source.Grab(0, 0, kWidth, kHeight, reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4);
    EXPECT_EQ(r, ScreenSource::GrabResult::kOk);
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }
  static std::vector<uint32_t> Pattern(uint32_t variant) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) pixels.push_back(TestPatternPixel(x, y, variant));
    }
    return pixels;
  }
  // Waits until the source's picture equals `want` (the compositor may need a frame or two).
  static bool ReachesPicture(WlrootsScreen& screen, ScreenSource& source,
                             const std::vector<uint32_t>& want) {
    for (int i = 0; i < 50; ++i) {
      if (Picture(source) == want) return true;
      screen.WaitForFrame(screen.frames(), 200);
    }
    return false;
  }

  std::unique_ptr<SwayServer> sway_;
  std::unique_ptr<WaylandTestClient> client_;
};

TEST_F(WlrootsBackendTest, TheCompositorsOffersAreSeenAndAnUnreachableOneIsNone) {
  const std::optional<WaylandOffers> offers = ProbeWaylandOffers(sway_->socket());
  ASSERT_TRUE(offers.has_value());
  EXPECT_TRUE(offers->screencopy);
  EXPECT_TRUE(offers->output);
  EXPECT_TRUE(offers->virtual_pointer);
  EXPECT_TRUE(offers->virtual_keyboard);
  EXPECT_FALSE(ProbeWaylandOffers(sway_->socket() + "-gone").has_value());
  DisplayBundle bundle;
  EXPECT_FALSE(MakeWlrootsDisplayOpener(sway_->socket() + "-gone")(DisplayUse::kCapture, &bundle));
  EXPECT_EQ(bundle.source, nullptr);
}

TEST_F(WlrootsBackendTest, TheSourceShowsThePaintedPixelsAndTheDamageBoxesFollowTheChanges) {
  std::shared_ptr<WlrootsScreen> screen = WlrootsScreen::Start(sway_->socket());
  ASSERT_NE(screen, nullptr);
  ScreenSourceWlroots source(screen);
  ScreenChangeHintsWlroots hints(screen);
  const ScreenGeometry g = source.Geometry();
  EXPECT_EQ(g.width, kWidth);
  EXPECT_EQ(g.height, kHeight);
  ASSERT_TRUE(ReachesPicture(*screen, source, Pattern(0)));
  // The first copy, and the first one waiting for damage, count as changes of everything.
  ASSERT_GE(screen->WaitForFrame(1, 5000), 2u);
  std::vector<Rect> areas;
  hints.TakeChangedAreas(&areas);

  // A part grabbed into a wider buffer lands at its place with its rows apart.
  const int32_t stride = 100 * 4 + 12;
  std::vector<uint8_t> part(static_cast<size_t>(stride) * 30, 0xEE);
  ASSERT_EQ(source.Grab(300, 200, 100, 30, part.data(), stride), ScreenSource::GrabResult::kOk);
  for (int y : {0, 29}) {
    for (int x : {0, 99}) {
      uint32_t v;
      std::memcpy(&v, part.data() + y * stride + x * 4, 4);
      EXPECT_EQ(v & 0xFFFFFF, TestPatternPixel(300 + x, 200 + y, 0)) << x << "," << y;
    }
    EXPECT_EQ(part[static_cast<size_t>(y) * stride + 400], 0xEE) << "past the row's end";
  }
  // Outside the screen: refused, the buffer untouched.
  EXPECT_EQ(source.Grab(600, 0, 41, 1, part.data(), stride), ScreenSource::GrabResult::kFailed);
  const Point points[] = {{0, 0}, {639, 479}, {640, 0}, {-1, 5}};
  std::optional<uint32_t> read[4];
  source.ReadPixels(points, read);
  EXPECT_EQ(read[0], TestPatternPixel(0, 0, 0));
  EXPECT_EQ(read[1], TestPatternPixel(639, 479, 0));
  EXPECT_EQ(read[2], std::nullopt);
  EXPECT_EQ(read[3], std::nullopt);

  // A small change: its box is reported, not the whole screen, and the picture follows.
  uint64_t seen = screen->frames();
  ASSERT_TRUE(client_->Send("fill 100 50 20 10 123456"));
  ASSERT_TRUE(client_->WaitFor("filled", 0));
  std::vector<uint32_t> want = Pattern(0);
  for (int y = 50; y < 60; ++y) {
    for (int x = 100; x < 120; ++x) want[static_cast<size_t>(y) * kWidth + x] = 0x123456;
  }
  ASSERT_TRUE(ReachesPicture(*screen, source, want));
  areas.clear();
  hints.TakeChangedAreas(&areas);
  ASSERT_FALSE(areas.empty());
  Rect all = areas[0];
  for (const Rect& r : areas) {
    all = {std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
           std::max(all.bottom, r.bottom)};
  }
  EXPECT_TRUE(all.left <= 100 && all.top <= 50 && all.right >= 120 && all.bottom >= 60);
  EXPECT_LT((all.right - all.left) * (all.bottom - all.top), kWidth * kHeight / 4);
  // Taken means forgotten.
  areas.clear();
  hints.TakeChangedAreas(&areas);
  EXPECT_TRUE(areas.empty());

  // Between two changes nothing is copied: the second change brings exactly one more copy.
  seen = screen->frames();
  ASSERT_TRUE(client_->Send("fill 0 0 1 1 ffffff"));
  ASSERT_TRUE(client_->WaitFor("filled", 1));
  const uint64_t after = screen->WaitForFrame(seen, 5000);
  EXPECT_EQ(after, seen + 1);

  // A whole new picture.
  ASSERT_TRUE(client_->Send("paint 3"));
  EXPECT_TRUE(ReachesPicture(*screen, source, Pattern(3)));
}

TEST_F(WlrootsBackendTest, PointerAndKeysReachTheFocusedClient) {
  std::shared_ptr<InputInjectorWlroots> input = InputInjectorWlroots::Open(sway_->socket());
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->LayoutName(), "us");
  EXPECT_EQ(input->PointerPosition(), std::nullopt);
  size_t from = client_->Lines().size();
  ASSERT_TRUE(input->MovePointer({123, 45}));
  EXPECT_EQ(input->PointerPosition(), (Point{123, 45}));
  ASSERT_TRUE(client_->WaitFor("motion 123 45", from))
      << ::testing::PrintToString(client_->Lines());

  from = client_->Lines().size();
  ASSERT_TRUE(input->InjectButton(MouseButton::kRight, true));
  ASSERT_TRUE(input->InjectButton(MouseButton::kRight, false));
  const std::optional<size_t> up = client_->WaitFor("button 273 0", from);
  ASSERT_TRUE(up.has_value()) << ::testing::PrintToString(client_->Lines());
  EXPECT_EQ(client_->Lines()[*up - 1], "button 273 1");

  from = client_->Lines().size();
  ASSERT_TRUE(input->InjectWheel(120));  // away from the user: up
  const std::optional<size_t> axis = client_->WaitFor("axis ", from);
  ASSERT_TRUE(axis.has_value());
  EXPECT_EQ(client_->Lines()[*axis].rfind("axis -", 0), 0u) << client_->Lines()[*axis];

  // Typed text comes out exactly, whatever its level; a shortcut key keeps the held modifiers.
  struct Stroke {
    uint32_t keysym;
    bool exact;
  };
  const Stroke strokes[] = {{'H', true}, {'i', true}, {'!', true},
                            {'@', true}, {'~', true}, {0xffe1, false},  // Shift_L held ...
                            {'a', false}};                              // ... makes this an A
  from = client_->Lines().size();
  for (const Stroke& s : strokes) {
    ASSERT_TRUE(input->InjectKey({.keysym = s.keysym, .down = true, .exact = s.exact}));
    if (s.keysym != 0xffe1) {
      ASSERT_TRUE(input->InjectKey({.keysym = s.keysym, .down = false, .exact = s.exact}));
    }
  }
  ASSERT_TRUE(input->InjectKey({.keysym = 0xffe1, .down = false}));
  ASSERT_TRUE(client_->WaitFor("key Shift_L 0", from))
      << ::testing::PrintToString(client_->Lines());
  std::string typed;
  for (size_t i = from; i < client_->Lines().size(); ++i) {
    if (client_->Lines()[i].rfind("char ", 0) == 0) typed += client_->Lines()[i].substr(5);
  }
  EXPECT_EQ(typed, "Hi!@~A");
  // A character the layout lacks is refused, not typed as something else.
  EXPECT_FALSE(input->InjectKey({.keysym = 0x01004E2D, .down = true, .exact = true}));
}

TEST_F(WlrootsBackendTest, TheSeatsKeyboardLayoutIsTheOneTypedIn) {
  // A keyboard with the German layout joins the seat first (as a session's keyboard would).
  setenv("XKB_DEFAULT_LAYOUT", "de", 1);
  std::shared_ptr<InputInjectorWlroots> german = InputInjectorWlroots::Open(sway_->socket());
  unsetenv("XKB_DEFAULT_LAYOUT");
  ASSERT_NE(german, nullptr);
  EXPECT_EQ(german->LayoutName(), "de");
  // Opened later, without the variable: it takes the seat's layout.
  std::shared_ptr<InputInjectorWlroots> input = InputInjectorWlroots::Open(sway_->socket());
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->LayoutName(), "de");
  ASSERT_TRUE(input->MovePointer({10, 10}));
  const size_t from = client_->Lines().size();
  // z and y swap places on a German keyboard; @ and { need AltGr there, the umlaut is a key.
  for (uint32_t keysym : {uint32_t{'z'}, uint32_t{'y'}, uint32_t{'@'}, uint32_t{'{'}, 0xfcu}) {
    ASSERT_TRUE(input->InjectKey({.keysym = keysym, .down = true, .exact = true}));
    ASSERT_TRUE(input->InjectKey({.keysym = keysym, .down = false, .exact = true}));
  }
  ASSERT_TRUE(client_->WaitFor("char \xc3\xbc", from))
      << ::testing::PrintToString(client_->Lines());
  std::string typed;
  for (size_t i = from; i < client_->Lines().size(); ++i) {
    if (client_->Lines()[i].rfind("char ", 0) == 0) typed += client_->Lines()[i].substr(5);
  }
  EXPECT_EQ(typed, "zy@{\xc3\xbc");
}

// What one clipboard reported, with a wait for the next report.
class Reports {
 public:
  void Add(const CopiedText& c) {
    std::lock_guard lock(mu_);
    texts_.push_back(c.secret ? "(secret)" : c.utf8);
    grew_.notify_all();
  }
  std::vector<std::string> WaitFor(size_t count) {
    std::unique_lock lock(mu_);
    grew_.wait_for(lock, std::chrono::seconds(10), [&] { return texts_.size() >= count; });
    return texts_;
  }

 private:
  std::mutex mu_;
  std::condition_variable grew_;
  std::vector<std::string> texts_;
};

TEST_F(WlrootsBackendTest, TextCopiedByAnotherProgramArrivesButNotOwnOrTooLongText) {
  Reports a_saw, b_saw, wide_saw;
  ClipboardWlroots a(sway_->socket()), b(sway_->socket()), wide(sway_->socket());
  ASSERT_TRUE(a.Start(100, [&a_saw](const CopiedText& c) { a_saw.Add(c); }));
  ASSERT_TRUE(b.Start(100, [&b_saw](const CopiedText& c) { b_saw.Add(c); }));
  ASSERT_TRUE(wide.Start(100000, [&wide_saw](const CopiedText& c) { wide_saw.Add(c); }));
  ASSERT_TRUE(a.SetText("from a \xc3\xa4"));
  EXPECT_EQ(b_saw.WaitFor(1), (std::vector<std::string>{"from a \xc3\xa4"}));
  // Longer than b's limit (but read whole by a wider one): left out; the next text comes.
  const std::string long_text(70000, 'x');
  ASSERT_TRUE(a.SetText(long_text));
  EXPECT_EQ(wide_saw.WaitFor(2).back(), long_text);
  ASSERT_TRUE(a.SetText("short"));
  EXPECT_EQ(b_saw.WaitFor(2), (std::vector<std::string>{"from a \xc3\xa4", "short"}));
  ASSERT_TRUE(b.SetText("from b"));
  // a hears b, and nothing of its own three texts.
  EXPECT_EQ(a_saw.WaitFor(1), (std::vector<std::string>{"from b"}));
  b.Stop();
  EXPECT_FALSE(b.SetText("after the end"));
  ASSERT_TRUE(a.SetText("unheard"));
  ASSERT_TRUE(a.SetText("again"));
  a.Stop();
  EXPECT_EQ(b_saw.WaitFor(2).size(), 2u);
}

}  // namespace
}  // namespace vqr::platform

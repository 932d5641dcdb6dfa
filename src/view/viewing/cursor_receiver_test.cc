/*
 * Drives a CursorReceiver with real cursor messages from the showing side's builders, then checks
 * what two listeners heard and what the receiver keeps. One listener stands for a window and
 * records moves and shapes. The other records moves and repeats. Feed hands the bytes over with a
 * sender index, as the router would. Each test then reads Position and Shape back to see the
 * stored state.
 */
#include "view/viewing/cursor_receiver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/le_bytes.h"
#include "screen/cursor/cursor_message.h"

namespace vqr::view::viewing {
namespace {

using ::testing::ElementsAre;

// Records moves and shapes as text. It does not override PointerRepeated, so repeats fall to the
// base class's empty default, just as they do for a window.
class Recording final : public CursorListener {
 public:
  void PointerMoved(int32_t index, platform::Point p) override {
    events.push_back(std::to_string(index) + " at " + std::to_string(p.x) + "," +
                     std::to_string(p.y));
  }
  void ShapeChanged(int32_t index, const RemoteShape& shape) override {
    events.push_back(std::to_string(index) + " shape " +
                     (shape.image ? "image" : std::to_string(shape.standard_id)));
  }
  std::vector<std::string> events;
};

// A listener that also hears the repeats, as vqr-master's events do.
class RecordingRepeats final : public CursorListener {
 public:
  void PointerMoved(int32_t index, platform::Point p) override { Add(index, " at ", p); }
  void ShapeChanged(int32_t, const RemoteShape&) override {}
  void PointerRepeated(int32_t index, platform::Point p) override { Add(index, " again ", p); }
  void Add(int32_t index, const char* what, platform::Point p) {
    events.push_back(std::to_string(index) + what + std::to_string(p.x) + "," +
                     std::to_string(p.y));
  }
  std::vector<std::string> events;
};

// Only views the vector's bytes as the string_view HandleMessage takes, so `m` must stay alive for
// the call.
void Feed(CursorReceiver& r, const std::vector<uint8_t>& m, uint8_t sender) {
  r.HandleMessage(std::string_view(reinterpret_cast<const char*>(m.data()), m.size()), sender);
}

TEST(CursorReceiver, KeepsEachParticipantsPointerAndTellsOnlyChanges) {
  CursorReceiver receiver;
  Recording listener;  // a window: repeats are nothing to it
  RecordingRepeats repeats;
  receiver.AddListener(&listener);
  receiver.AddListener(&repeats);
  Feed(receiver, screen::CursorPositionMessage({10, 20}), 2);
  Feed(receiver, screen::CursorPositionMessage({10, 20}), 2);  // the 5-second repeat
  Feed(receiver, screen::CursorPositionMessage({11, 20}), 2);
  Feed(receiver, screen::CursorPositionMessage({-3, 4}), 3);
  Feed(receiver, screen::StandardShapeMessage(32513), 2);
  Feed(receiver, screen::StandardShapeMessage(32000), 2);  // no such shape: none, nothing told
  platform::CursorImage image;
  image.width = image.height = 2;
  image.argb.assign(4, 0xFF00FF00);
  Feed(receiver, *screen::ImageShapeMessage(image), 3);
  Feed(receiver, screen::CursorPositionMessage({1, 1}), 16);  // not a participant
  // Trace: the repeat at 10,20 reaches only the repeat listener. The 32000 message sets
  // participant 2 back to none, which is never told. So the window hears five events; the repeat
  // listener hears four, since it ignores shapes.
  EXPECT_THAT(listener.events, ElementsAre("2 at 10,20", "2 at 11,20", "3 at -3,4", "2 shape 32513",
                                           "3 shape image"));
  EXPECT_THAT(repeats.events,
              ElementsAre("2 at 10,20", "2 again 10,20", "2 at 11,20", "3 at -3,4"));
  receiver.RemoveListener(&repeats);
  EXPECT_EQ(receiver.Position(2), (platform::Point{11, 20}));
  // None, because the 32000 message replaced 32513.
  EXPECT_TRUE(receiver.Shape(2).none());
  ASSERT_TRUE(receiver.Shape(3).image);
  EXPECT_EQ(receiver.Shape(3).image->argb[0], 0xFF00FF00u);

  // A shape held by a window outlives its replacement; the receiver lets go of it.
  std::weak_ptr<const platform::CursorImage> old = receiver.Shape(3).image;
  // The replacement drops the receiver's reference. The listener only read the image and Shape's
  // temporary copy is gone, so the weak pointer expires.
  Feed(receiver, screen::StandardShapeMessage(32512), 3);
  EXPECT_TRUE(old.expired());

  receiver.RemoveListener(&listener);
  receiver.Clear();
  // No listener is left, so this move is told to nobody.
  Feed(receiver, screen::CursorPositionMessage({5, 5}), 2);
  EXPECT_EQ(listener.events.size(), 6u);  // the arrow of 3 was the last told
  EXPECT_EQ(receiver.Position(3), std::nullopt);
}

TEST(CursorReceiver, MalformedMessagesChangeNothing) {
  CursorReceiver receiver;
  Recording listener;
  receiver.AddListener(&listener);
  // A valid shape comes first, so any change made by the malformed messages would show in the
  // events or in Shape(2).
  Feed(receiver, screen::StandardShapeMessage(32649), 2);
  // Each message is built as a 16-byte header plus a body, with type 3 at byte 0. The field at
  // byte 12 is set to 8193 here, with that many bytes present, and to 117 below, with only 100
  // bytes after the header.
  std::vector<uint8_t> huge(16 + 8193 + 100, 0);
  StoreLe32(&huge[0], 3);
  StoreLe32(&huge[12], 8193);
  std::vector<uint8_t> past(16 + 100, 0);
  StoreLe32(&past[0], 3);
  StoreLe32(&past[12], 117);
  // Type 3 with every other byte zero.
  std::vector<uint8_t> empty_image(16 + 100, 0);
  StoreLe32(&empty_image[0], 3);
  // The last message is three bytes of ones.
  for (const auto& m : {huge, past, empty_image, std::vector<uint8_t>(3, 1)}) Feed(receiver, m, 2);
  EXPECT_THAT(listener.events, ElementsAre("2 shape 32649"));
  EXPECT_EQ(receiver.Shape(2).standard_id, 32649);
}

}  // namespace
}  // namespace vqr::view::viewing

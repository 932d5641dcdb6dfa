#include "view/input/pointer_marker_board.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "protocol/session_records.h"

namespace vqr::view {
namespace {

using ::testing::ElementsAre;

class RecordingWindows final : public MarkerWindows {
 public:
  void ReplaceMarkers(std::vector<MarkerSpec> markers) override {
    built.push_back(std::move(markers));
  }
  void MoveMarker(int32_t id, platform::Point p) override {
    moves.push_back(std::to_string(id) + " " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  std::vector<std::vector<MarkerSpec>> built;
  std::vector<std::string> moves;
};

// Sup (1, this participant), Anna (2), Bert (5); an empty record between them.
session::ParticipantTable Names() {
  protocol::ParticipantNamesAnswer answer;
  answer.entries = {{1, "Sup", "Sup"}, {2, "Anna", "Anna"}, {0, "", ""}, {5, "Bert", "Bert"}};
  return *session::ParticipantTable::FromAnswer(session::ParticipantTable::Kind::kNames,
                                                answer.Encode());
}

PointerMarkerBoard Board(RecordingWindows& windows, MarkerOptions options) {
  return PointerMarkerBoard(
      windows, options, [] { return 1; }, [] { return Names(); });
}

TEST(PointerMarkerBoard, OneMarkerPerOtherParticipantInItsColour) {
  RecordingWindows windows;
  PointerMarkerBoard board = Board(windows, {});
  board.BuildPointerMarkers();
  ASSERT_EQ(windows.built.size(), 1u);
  EXPECT_THAT(windows.built[0], ElementsAre(MarkerSpec{2, "Anna", ParticipantColour(2)},
                                            MarkerSpec{5, "Bert", ParticipantColour(5)}));
  board.BuildPointerMarkers();  // nothing changed: the markers stay
  EXPECT_EQ(windows.built.size(), 1u);
  board.MoveMarker(5, 300, 300, false);
  board.MoveMarker(3, 10, 10, false);  // nobody's marker
  board.MoveMarker(1, 10, 10, false);  // this participant has none
  board.MoveMarker(200, 10, 10, true);
  EXPECT_THAT(windows.moves, ElementsAre("5 300,300"));
  board.RemovePointerMarkers();
  board.MoveMarker(5, 1, 1, true);
  EXPECT_TRUE(windows.built.back().empty());
  EXPECT_EQ(windows.moves.size(), 1u);
}

TEST(PointerMarkerBoard, SettingsDisableRestrictToClicksAndColour) {
  RecordingWindows disabled_windows;
  PointerMarkerBoard disabled = Board(disabled_windows, {.disabled = true});
  disabled.BuildPointerMarkers();
  disabled.MoveMarker(2, 5, 5, true);
  EXPECT_THAT(disabled_windows.built, ElementsAre(std::vector<MarkerSpec>{}));
  EXPECT_TRUE(disabled_windows.moves.empty());

  RecordingWindows click_windows;
  PointerMarkerBoard clicks = Board(click_windows, {.click_only = true});
  clicks.BuildPointerMarkers();
  clicks.MoveMarker(2, 5, 5, false);
  clicks.MoveMarker(2, 6, 7, true);
  EXPECT_THAT(click_windows.moves, ElementsAre("2 6,7"));

  // Red in the lowest byte; anything above FFFFFF means each participant's own colour.
  EXPECT_EQ(MarkerColour(0x00336699, 2), (Rgb{0x99, 0x66, 0x33}));
  EXPECT_EQ(MarkerColour(0x00FFFFFF, 2), (Rgb{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(MarkerColour(0x01000000, 7), ParticipantColour(7));
  EXPECT_EQ(MarkerColour(0xFFFFFFFF, 13), ParticipantColour(13));
}

}  // namespace
}  // namespace vqr::view

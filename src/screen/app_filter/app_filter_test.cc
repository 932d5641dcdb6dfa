#include "screen/app_filter/app_filter.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_app_windows.h"
#include "screen/screen_record.h"

namespace vqr::screen {
namespace {

using platform::FakeAppWindows;
using platform::Rect;
using platform::WindowKind;

constexpr int32_t kOwn = 4000;

TEST(AppFilterTest, SettingsDecideNewEntries) {
  struct Case {
    const char* name;
    std::string list;
    int32_t allow;
    bool share_new;  // ShareWholeDesktop before the listing
    std::string file;
    bool shared;
    bool fixed;
  };
  const Case cases[] = {
      {"hide list names it", "xlogo;", 0, true, "xlogo", false, true},
      {"hide list, case of the file", "xlogo;", 0, true, "XLogo", false, true},
      {"hide list, another program", "xlogo;", 0, true, "xclock", true, false},
      {"hide list, another program, new ones hidden", "xlogo;", 0, false, "xclock", false, false},
      {"share list names it", "xlogo;", 1, false, "xlogo", true, false},
      {"share list, another program", "xlogo;", 1, true, "xclock", false, true},
      {"share list, unreadable program file", "xlogo;", 1, true, "", false, true},
      {"hide list, unreadable program file", "xlogo;", 0, true, "", true, false},
      {"no list, share flag set", "", 1, true, "xclock", true, false},
      {"no list, nothing shared yet", "", 0, false, "xclock", false, false},
      // A plain substring search: "logo;" lies inside "xlogo;".
      {"substring of a listed name", "xlogo;", 0, true, "logo", false, true},
      {"name needs its separator", "xlogo;", 0, true, "xlog", true, false},
  };
  for (const Case& c : cases) {
    AppFilter filter(c.list, c.allow, kOwn);
    FakeAppWindows windows({0, 0, 100, 100});
    windows.Raise(FakeAppWindows::Make(1, 77, {0, 0, 10, 10}, c.file, "Title"));
    if (c.share_new) filter.ShareWholeDesktop();
    filter.ListApplications(windows);
    const std::vector<AppEntry> entries = filter.entries();
    ASSERT_EQ(entries.size(), 2u) << c.name;  // the application and the desktop
    EXPECT_EQ(entries[0].process_id, 77) << c.name;
    EXPECT_EQ(entries[0].share != 0, c.shared) << c.name;
    EXPECT_EQ(entries[0].fixed != 0, c.fixed) << c.name;
    EXPECT_EQ(filter.IsPointHidden(windows, {5, 5}), !c.shared) << c.name;
  }
}

TEST(AppFilterTest, ListingNamesEntriesOnceInTheOrderMet) {
  AppFilter filter("", 0, kOwn);
  FakeAppWindows windows({0, 0, 100, 100});
  windows.Raise(FakeAppWindows::Make(1, 10, {0, 0, 10, 10}, "first", ""));
  windows.Raise(FakeAppWindows::Make(2, 20, {20, 0, 30, 10}, "second", std::string(300, 'x')));
  windows.Raise(FakeAppWindows::Make(3, 10, {40, 0, 50, 10}, "first", "other window"));
  windows.Raise(FakeAppWindows::Make(4, kOwn, {60, 0, 70, 10}, "vqr_k", "own"));
  windows.Raise(FakeAppWindows::Make(5, 0, {80, 0, 90, 10}, "", "no process"));
  windows.Raise(FakeAppWindows::Make(6, 30, {0, 50, 100, 60}, "panel", "", WindowKind::kDesktop));
  windows.Raise(
      FakeAppWindows::Make(7, 40, {-100, -100, -99, -99}, "helper", "parked off the screen"));
  filter.ListApplications(windows);
  filter.ListApplications(windows);
  const std::vector<AppEntry> entries = filter.entries();
  // Topmost first: the panel (the desktop entry), then process 10 by window 3, then 20.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(filter.desktop_index(), 0);
  EXPECT_EQ(entries[0].title, "");  // the desktop entry keeps its empty title
  EXPECT_EQ(entries[1].process_id, 10);
  EXPECT_EQ(entries[1].title, "other window");
  EXPECT_EQ(entries[2].process_id, 20);
  EXPECT_EQ(entries[2].title, std::string(kMaxAppTitleCharacters, 'x'));
  // An untitled window is named by its program file.
  AppFilter other("", 0, kOwn);
  windows.Remove(3);
  other.ListApplications(windows);
  EXPECT_EQ(other.entries()[2].title, "first");
}

// Screen pixels: a 16 x 8 record at `origin`, every pixel 0x00123456 but its own coordinates in
// the low byte pair (x, y) so that a moved paint shows.
class MaskTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kPixel = 0x00123456;

  void Make(platform::Point origin = {}) {
    ASSERT_TRUE(CreateShowingScreenRecord(&record_, {origin.x, origin.y, 16, 8}, false));
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 16; ++x) Pixel(x, y) = kPixel;
    }
  }
  uint32_t& Pixel(int x, int y) {
    return reinterpret_cast<uint32_t*>(record_.true_colour.row(record_.height - 1 - y))[x];
  }
  // One letter per pixel: g grey, n negative, . untouched, ? anything else.
  std::string Picture() {
    std::string out;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 16; ++x) {
        const uint32_t p = Pixel(x, y);
        out += p == kHiddenColour           ? 'g'
               : p == (kOwnBrush & ~kPixel) ? 'n'
               : p == kPixel                ? '.'
                                            : '?';
      }
      out += '\n';
    }
    return out;
  }

  ScreenRecord record_;
};

TEST_F(MaskTest, HiddenGreyOwnNegativeMarkersUnchangedInsideTheStripOnly) {
  Make();
  AppFilter filter("hidden;", 0, kOwn);
  FakeAppWindows windows({0, 0, 16, 8});
  windows.Raise(FakeAppWindows::Make(1, 50, {0, 0, 8, 8}, "hidden"));
  windows.Raise(FakeAppWindows::Make(2, 60, {6, 2, 12, 6}, "shared"));  // lies over the hidden one
  windows.Raise(FakeAppWindows::Make(3, kOwn, {12, 0, 16, 4}, "vqr_k"));
  // The marker belongs to this program too, yet is neither negative nor lets the grey through.
  windows.Raise(
      FakeAppWindows::Make(4, kOwn, {1, 1, 3, 3}, "vqr_k", "", WindowKind::kPointerMarker));
  filter.ShareWholeDesktop();
  filter.MaskHiddenAreas(windows, record_, {0, 0, 15, 6}, false);  // the last row is left out
  // 0x646464 AND NOT 0x123456 is 0x644020: the negative is exact.
  EXPECT_EQ(kOwnBrush & ~kPixel, 0x00644020u);
  EXPECT_EQ(Picture(),
            "gggggggg....nnnn\n"
            "g..ggggg....nnnn\n"
            "g..ggg......nnnn\n"
            "gggggg......nnnn\n"
            "gggggg..........\n"
            "gggggg..........\n"
            "gggggggg........\n"
            "................\n");
  // The marker lets clicks through to the hidden window; our own window refuses them.
  EXPECT_TRUE(filter.IsPointHidden(windows, {1, 1}));
  EXPECT_TRUE(filter.IsPointHidden(windows, {13, 1}));
  EXPECT_FALSE(filter.IsPointHidden(windows, {7, 3}));
  EXPECT_FALSE(filter.IsPointHidden(windows, {13, 6}));  // the background is shared
  EXPECT_TRUE(filter.IsWindowHidden(windows, 1));
  EXPECT_TRUE(filter.IsWindowHidden(windows, 3));
  EXPECT_FALSE(filter.IsWindowHidden(windows, 2));
  EXPECT_FALSE(filter.IsWindowHidden(windows, 4));
  EXPECT_FALSE(filter.IsWindowHidden(windows, 99));
}

TEST_F(MaskTest, RegionsFollowTheOriginAndStayWhileLocked) {
  Make({100, 50});
  AppFilter filter("hidden;", 0, kOwn);
  FakeAppWindows windows({0, 0, 400, 300});
  windows.Raise(FakeAppWindows::Make(1, 50, {100, 50, 104, 52}, "hidden"));
  filter.ShareWholeDesktop();
  filter.MaskHiddenAreas(windows, record_, {0, 0, 15, 7}, false);
  EXPECT_EQ(Picture().substr(0, 17), "gggg............\n");
  // The pointer's test reads the masked areas in screen coordinates.
  EXPECT_TRUE(filter.LastRegionsContain({101, 51}));
  EXPECT_FALSE(filter.LastRegionsContain({1, 1}));

  // Moved while the workstation is locked: the old areas are painted again, and the point test
  // (which looks afresh) already knows the new place.
  windows.Move(1, 8, 4);
  Make({100, 50});
  filter.MaskHiddenAreas(windows, record_, {0, 0, 15, 7}, true);
  EXPECT_EQ(Picture().substr(0, 17), "gggg............\n");
  EXPECT_TRUE(filter.IsPointHidden(windows, {109, 55}));
  EXPECT_TRUE(filter.LastRegionsContain({101, 51}));
  // Unlocked: where it is now.
  Make({100, 50});
  filter.MaskHiddenAreas(windows, record_, {0, 0, 15, 7}, false);
  EXPECT_EQ(Picture().substr(0, 17), "................\n");
  EXPECT_EQ(Pixel(8, 4), kHiddenColour);
  EXPECT_FALSE(filter.LastRegionsContain({101, 51}));
}

TEST(AppFilterTest, EverythingWithoutEntryIsHiddenUntilTheWholeDesktopIsShared) {
  AppFilter filter("", 0, kOwn);
  FakeAppWindows windows({0, 0, 100, 100});
  windows.Raise(FakeAppWindows::Make(1, 10, {0, 0, 10, 10}, "app"));
  EXPECT_TRUE(filter.IsPointHidden(windows, {5, 5}));
  EXPECT_TRUE(filter.IsPointHidden(windows, {50, 50}));  // the desktop too
  filter.ShareWholeDesktop();
  EXPECT_FALSE(filter.IsPointHidden(windows, {5, 5}));
  EXPECT_FALSE(filter.IsPointHidden(windows, {50, 50}));
  // A later application follows the same decision.
  windows.Raise(FakeAppWindows::Make(2, 11, {20, 0, 30, 10}, "later"));
  EXPECT_FALSE(filter.IsPointHidden(windows, {25, 5}));
}

TEST(AppFilterTest, OnceTheDialogWasOpenedSharingTheDesktopChangesNothing) {
  AppFilter filter("", 0, kOwn);
  FakeAppWindows windows({0, 0, 100, 100});
  windows.Raise(FakeAppWindows::Make(1, 10, {0, 0, 10, 10}, "app"));
  filter.FillDialog(windows);
  filter.ShareWholeDesktop();
  EXPECT_FALSE(filter.share_new_apps());
  EXPECT_TRUE(filter.IsPointHidden(windows, {5, 5}));
}

TEST(AppFilterTest, AFullListHidesTheProcessesItHasNoRoomFor) {
  AppFilter filter("", 0, kOwn);
  filter.ShareWholeDesktop();
  FakeAppWindows windows({0, 0, 10000, 10000});
  for (int32_t i = 0; i < static_cast<int32_t>(kMaxAppEntries) + 1; ++i) {
    windows.Raise(
        FakeAppWindows::Make(static_cast<uint64_t>(i + 1), 10000 + i, {i, 0, i + 1, 1}, "p"));
  }
  filter.ListApplications(windows);
  // The 5001 topmost applications have entries; the bottom one and the desktop do not.
  EXPECT_EQ(filter.entries().size(), kMaxAppEntries);
  EXPECT_EQ(filter.desktop_index(), -1);
  EXPECT_FALSE(filter.IsPointHidden(windows, {static_cast<int32_t>(kMaxAppEntries), 0}));
  EXPECT_FALSE(filter.IsPointHidden(windows, {1, 0}));
  EXPECT_TRUE(filter.IsPointHidden(windows, {0, 0}));
  EXPECT_TRUE(filter.IsPointHidden(windows, {0, 5}));
}

TEST(AppFilterTest, DialogEvents) {
  // xlogo is hidden for good; the panel stands for the desktop; two free applications.
  AppFilter filter("xlogo;", 0, kOwn);
  FakeAppWindows windows({0, 0, 100, 100});
  windows.Raise(FakeAppWindows::Make(1, 30, {0, 90, 100, 100}, "panel", "", WindowKind::kDesktop));
  windows.Raise(FakeAppWindows::Make(2, 10, {0, 0, 10, 10}, "xlogo"));
  windows.Raise(FakeAppWindows::Make(3, 11, {20, 0, 30, 10}, "xclock"));
  windows.Raise(FakeAppWindows::Make(4, 12, {40, 0, 50, 10}, "xev"));
  filter.ShareWholeDesktop();
  filter.ListApplications(windows);
  ASSERT_EQ(filter.desktop_index(), 3);  // met last: the panel lies at the bottom
  windows.Raise(FakeAppWindows::Make(1, 30, {0, 90, 100, 100}, "panel", "", WindowKind::kDesktop));
  windows.Raise(FakeAppWindows::Make(5, 13, {60, 0, 70, 10}, "late"));
  filter.SetShareNewApps(false);

  AppFilterView view = filter.FillDialog(windows);
  // The desktop entry moved to the end and is not an item; the late one came behind it.
  EXPECT_EQ(filter.desktop_index(), 4);
  ASSERT_EQ(view.items.size(), 4u);
  EXPECT_EQ(view.items[0].title, "xev");
  EXPECT_EQ(view.items[3].title, "late");
  EXPECT_TRUE(view.has_desktop);
  EXPECT_TRUE(view.desktop_checked);
  EXPECT_FALSE(view.share_new_apps);
  EXPECT_EQ(view.items[1].checked, true);   // xclock
  EXPECT_EQ(view.items[2].checked, false);  // xlogo
  EXPECT_TRUE(view.items[2].fixed);
  EXPECT_FALSE(view.items[3].checked);  // met while new applications were not shared
  // The entry that took the desktop entry's place still decides its windows.
  EXPECT_FALSE(filter.IsPointHidden(windows, {45, 5}));

  // A click on the fixed xlogo is undone; the others take their marks.
  EXPECT_EQ(filter.ApplyChecks({false, true, true, true}),
            (std::vector<bool>{false, true, false, true}));
  EXPECT_TRUE(filter.IsPointHidden(windows, {45, 5}));
  EXPECT_FALSE(filter.IsPointHidden(windows, {65, 5}));
  EXPECT_TRUE(filter.IsPointHidden(windows, {5, 5}));

  // Share none leaves the desktop; share all skips xlogo.
  EXPECT_EQ(filter.ShareNone(), (std::vector<bool>{false, false, false, false}));
  EXPECT_FALSE(filter.IsPointHidden(windows, {50, 95}));
  EXPECT_EQ(filter.ShareAll(), (std::vector<bool>{true, true, false, true}));
  EXPECT_TRUE(filter.IsPointHidden(windows, {5, 5}));

  // The desktop check box hides the panel and the background.
  filter.SetDesktopChecked(false);
  EXPECT_TRUE(filter.IsPointHidden(windows, {50, 95}));
  EXPECT_TRUE(filter.IsPointHidden(windows, {50, 50}));
}

}  // namespace
}  // namespace vqr::screen

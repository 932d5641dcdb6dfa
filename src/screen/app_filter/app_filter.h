// The application filter of the showing side: which applications viewers may see and reach.
//
// Every process that showed a window gets an entry, in the order its processes were first met;
// its share flag says whether its windows are shared. The settings `appfilterlist` and
// `appfilterallow` decide some entries for good (fixed); the user decides the others in the
// application filter dialog. Processes without an entry follow `share_new_apps`.
//
// Before every strip the encoder codes, MaskHiddenAreas paints what shows of the windows that are
// not shared plain grey (RGB 150, 150, 150) and this program's own windows as a dark negative
// (RGB 100, 100, 100 AND NOT the pixel). The same decisions keep remote clicks and keys from those
// windows (IsPointHidden, IsWindowHidden) and, through the regions of the last masking, the
// pointer's shape (LastRegionsContain).
//
// The desktop entry stands for the desktop's own windows (the desktop window, panels and docks,
// whichever process made them) and for the screen's background. It is not listed among the
// applications but has its own check box.
//
// When the list is full (kMaxAppEntries), processes met later get no entry and their windows are
// hidden, whatever `share_new_apps` says: a filter that names the applications to share must not
// show an application because the list ran out of room.
//
// Thread-safe. Lock order: the capture's screen lock, then this filter's lock, then the window
// source's own lock; the lock over the published regions is a leaf. Nothing waits for another
// thread under the filter's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/app_windows.h"
#include "platform/screen_types.h"

namespace vqr::screen {

struct ScreenRecord;

inline constexpr size_t kMaxAppEntries = 5001;
inline constexpr size_t kMaxAppTitleCharacters = 128;
inline constexpr uint32_t kHiddenColour = 0x00969696;  // RGB 150, 150, 150
inline constexpr uint32_t kOwnBrush = 0x00646464;      // RGB 100, 100, 100

struct AppEntry {
  int32_t process_id = 0;
  int32_t share = 0;  // non-zero: shared
  int32_t fixed = 0;  // -1: decided by the settings; the user cannot change it
  std::string title;  // UTF-8, at most kMaxAppTitleCharacters characters
  platform::WindowIcon icon;
};

// What the application filter dialog shows: one item per entry but the desktop entry, in list
// order (item i is entry i), and the desktop entry's state.
struct AppFilterView {
  struct Item {
    std::string title;
    platform::WindowIcon icon;
    bool checked = false;
    bool fixed = false;
  };
  std::vector<Item> items;
  bool has_desktop = false;
  bool desktop_checked = false;
  bool share_new_apps = false;
};

class AppFilter {
 public:
  // `appfilterlist` as the settings keep it (lower case, each name ended by ";", or empty).
  // `own_process`: this program's process ID.
  AppFilter(std::string appfilterlist, int32_t appfilterallow, int32_t own_process);
  AppFilter(const AppFilter&) = delete;
  AppFilter& operator=(const AppFilter&) = delete;

  // Gives every process with a window on the screen that has none yet an entry.
  void ListApplications(platform::AppWindows& windows);
  // Until the dialog was first opened: shares every application without an entry, new ones
  // included, and lists the applications at the next use of a window source.
  void ShareWholeDesktop();

  // Paints the areas that must not be seen over `strip` (capture coordinates, inclusive) of the
  // record's true-colour buffer. The areas are found again from `windows` unless
  // `workstation_locked`; then those of the last masking are painted.
  void MaskHiddenAreas(platform::AppWindows& windows, ScreenRecord& record,
                       const platform::Rect& strip, bool workstation_locked);
  // Whether the top-level window `window` belongs to this program or to an application that is
  // not shared. A window the source does not list is not hidden.
  bool IsWindowHidden(platform::AppWindows& windows, uint64_t window);
  // Whether the point (screen coordinates) lies on this program's windows or on an application
  // that is not shared; found afresh, the regions of the last masking stay as they are. The
  // pointer markers let clicks through and so do not count.
  bool IsPointHidden(platform::AppWindows& windows, platform::Point p);
  // Whether the point (screen coordinates) lies in the areas the last masking painted.
  bool LastRegionsContain(platform::Point p);

  // The dialog's side. Each call takes the lock for its own duration.
  // Lists the applications, moves the desktop entry to the end and describes the entries; the
  // dialog counts as opened from now on.
  AppFilterView FillDialog(platform::AppWindows& windows);
  // Item i takes `checked[i]` unless its entry is fixed. Returns the check marks as they now
  // stand (a fixed entry's mark set back).
  std::vector<bool> ApplyChecks(const std::vector<bool>& checked);
  // Every entry that is not fixed is shared; returns the check marks.
  std::vector<bool> ShareAll();
  // Every entry but the desktop entry is not shared (fixed ones too); returns the check marks.
  std::vector<bool> ShareNone();
  void SetShareNewApps(bool on);
  // The desktop check box: the desktop entry takes it unless it is fixed.
  void SetDesktopChecked(bool on);

  // For tests and the dialog.
  std::vector<AppEntry> entries();
  int32_t desktop_index();
  bool share_new_apps();

 private:
  struct Regions {
    std::vector<platform::Rect> hidden;  // record coordinates, right and bottom exclusive
    std::vector<platform::Rect> own;
    platform::Point origin;
  };

  void ListLocked(platform::AppWindows& windows, const platform::AppWindowList& list);
  void AddEntryLocked(platform::AppWindows& windows, const platform::AppWindow& w, bool desktop);
  // The entry that decides `w`; -1 when none does.
  int32_t EntryOfLocked(const platform::AppWindow& w);
  bool SharedLocked(const platform::AppWindow& w);
  void BuildRegionsLocked(const platform::AppWindowList& list, Regions* out);
  std::vector<bool> ChecksLocked();
  void TakePendingListLocked(platform::AppWindows& windows);

  const std::string list_;
  const int32_t allow_;
  const int32_t own_process_;

  std::mutex mu_;  // the filter's lock: guards everything below
  std::vector<AppEntry> entries_;
  std::unordered_map<int32_t, int32_t> index_of_process_;  // entries but the desktop entry
  bool share_new_apps_ = false;
  int32_t desktop_index_ = -1;
  bool desktop_checked_ = false;
  bool dialog_opened_ = false;
  bool list_pending_ = false;
  bool list_full_ = false;
  Regions regions_;  // of the last masking

  std::mutex published_mu_;  // guards published_; a leaf
  std::shared_ptr<const Regions> published_;
};

}  // namespace vqr::screen

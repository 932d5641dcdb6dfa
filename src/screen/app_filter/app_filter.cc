/*
 * Keeps one entry per process plus one desktop entry, each with a share flag, and from them
 * decides which areas, points and windows viewers must not see or reach. ListLocked adds entries
 * from the window source's list: on request, when the dialog is filled, or at the next
 * window-source use after ShareWholeDesktop set list_pending_. MaskHiddenAreas rebuilds the hidden
 * and own regions under mu_ and shifts them into record coordinates. It then publishes a copy
 * under published_mu_, which LastRegionsContain reads without the filter's lock.
 */
#include "screen/app_filter/app_filter.h"

#include <algorithm>
#include <utility>

#include "screen/screen_record.h"

namespace vqr::screen {
namespace {

using platform::AppWindow;
using platform::Rect;
using platform::WindowKind;

std::string AsciiLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The first `n` characters of a UTF-8 text (a broken sequence counts byte by byte).
std::string FirstCharacters(const std::string& text, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < n; ++count) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Sequence length from the lead byte: below 0x80 one byte, 0xC0 to 0xDF two, 0xE0 to 0xEF
    // three, 0xF0 and above four, and a stray continuation byte one. For example, "é" (C3 A9) is
    // one character of two bytes.
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence cut short by the end of the text counts as one byte, so the substring never runs
    // past the text.
    if (i + length > text.size()) length = 1;
    i += length;
  }
  return text.substr(0, i);
}

bool Contains(const std::vector<Rect>& rects, platform::Point p) {
  for (const Rect& r : rects) {
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return true;
  }
  return false;
}

bool IsDesktop(const AppWindow& w) {
  return w.kind == WindowKind::kDesktop || w.kind == WindowKind::kBackground;
}

// Windows that stand for no application: the pointer markers, and windows whose process cannot be
// told.
bool Skipped(const AppWindow& w) {
  return w.kind == WindowKind::kPointerMarker ||
         (w.kind == WindowKind::kNormal && w.process_id <= 0);
}

// Applies `paint` to every pixel of `rects` (record coordinates, right and bottom exclusive)
// inside `strip` (inclusive) of the bottom-up 32-bit buffer.
template <typename Paint>
void PaintRects(const std::vector<Rect>& rects, const Rect& strip, ScreenRecord& record,
                Paint paint) {
  const int32_t left = std::max(strip.left, 0);
  const int32_t top = std::max(strip.top, 0);
  // The strip is inclusive, so one is added to its right and bottom before clipping to the buffer;
  // for example, a strip ending at 99 on an 80-wide record gives right = 80.
  const int32_t right = std::min<int32_t>(strip.right + 1, record.width);
  const int32_t bottom = std::min<int32_t>(strip.bottom + 1, record.height);
  for (const Rect& r : rects) {
    const int32_t l = std::max(r.left, left);
    const int32_t t = std::max(r.top, top);
    const int32_t rr = std::min(r.right, right);
    const int32_t b = std::min(r.bottom, bottom);
    if (l >= rr || t >= b) continue;
    for (int32_t y = t; y < b; ++y) {
      // Buffer row 0 is the bottom line, so record line y is buffer row height - 1 - y.
      auto* row = reinterpret_cast<uint32_t*>(record.true_colour.row(record.height - 1 - y));
      for (int32_t x = l; x < rr; ++x) row[x] = paint(row[x]);
    }
  }
}

}  // namespace

AppFilter::AppFilter(std::string appfilterlist, int32_t appfilterallow, int32_t own_process)
    : list_(std::move(appfilterlist)), allow_(appfilterallow), own_process_(own_process) {}

void AppFilter::AddEntryLocked(platform::AppWindows& windows, const AppWindow& w, bool desktop) {
  if (entries_.size() >= kMaxAppEntries) {
    list_full_ = true;
    return;
  }
  // The background has no window to describe, so its entry gets empty details: no title, icon or
  // program file.
  const platform::AppWindowDetails details =
      w.kind == WindowKind::kBackground ? platform::AppWindowDetails{} : windows.Describe(w.id);
  AppEntry entry;
  entry.process_id = w.process_id;
  entry.title = FirstCharacters(details.title, kMaxAppTitleCharacters);
  const std::string file = AsciiLower(details.program_file);
  // The desktop entry keeps its title, even an empty one; another entry without a title is named
  // by its program file.
  if (!desktop && entry.title.empty())
    entry.title = FirstCharacters(details.program_file, kMaxAppTitleCharacters);
  // A listed program needs its lower-cased file name followed by ";" in the list. The settings
  // decide it: shared when appfilterallow is set, hidden otherwise, and either way fixed.
  if (!file.empty() && list_.find(file + ";") != std::string::npos) {
    entry.share = allow_ != 0 ? -1 : 0;
    entry.fixed = allow_ != 0 ? 0 : -1;
  } else if (allow_ != 0 && !list_.empty()) {
    entry.share = 0;
    entry.fixed = -1;
  } else {
    entry.share = share_new_apps_ ? -1 : 0;
    entry.fixed = 0;
  }
  entry.icon = details.icon;
  const auto index = static_cast<int32_t>(entries_.size());
  entries_.push_back(std::move(entry));
  if (desktop) {
    desktop_index_ = index;
  } else {
    // The desktop entry is found through desktop_index_, never through this map.
    index_of_process_.emplace(w.process_id, index);
  }
}

void AppFilter::ListLocked(platform::AppWindows& windows, const platform::AppWindowList& list) {
  list_pending_ = false;
  for (const AppWindow& w : list) {
    // Helper windows parked off the screen stand for nothing the user could choose.
    if (Skipped(w) || w.process_id == own_process_ ||
        (w.kind != WindowKind::kBackground && w.shape.empty())) {
      continue;
    }
    // Only the first desktop or background window met creates the desktop entry; a process met
    // again keeps the entry it got first.
    if (IsDesktop(w)) {
      if (desktop_index_ < 0) AddEntryLocked(windows, w, true);
    } else if (!index_of_process_.contains(w.process_id)) {
      AddEntryLocked(windows, w, false);
    }
  }
}

void AppFilter::TakePendingListLocked(platform::AppWindows& windows) {
  if (list_pending_) ListLocked(windows, *windows.Windows());
}

void AppFilter::ListApplications(platform::AppWindows& windows) {
  std::lock_guard lock(mu_);
  ListLocked(windows, *windows.Windows());
}

void AppFilter::ShareWholeDesktop() {
  std::lock_guard lock(mu_);
  if (dialog_opened_) return;
  share_new_apps_ = true;
  list_pending_ = true;
}

int32_t AppFilter::EntryOfLocked(const AppWindow& w) {
  if (IsDesktop(w)) return desktop_index_;
  const auto it = index_of_process_.find(w.process_id);
  return it == index_of_process_.end() ? -1 : it->second;
}

bool AppFilter::SharedLocked(const AppWindow& w) {
  const int32_t index = EntryOfLocked(w);
  // A window without an entry follows share_new_apps_, except once the list ran full, when it is
  // hidden.
  if (index < 0) return share_new_apps_ && !list_full_;
  return entries_[static_cast<size_t>(index)].share != 0;
}

void AppFilter::BuildRegionsLocked(const platform::AppWindowList& list, Regions* out) {
  out->hidden.clear();
  out->own.clear();
  for (const AppWindow& w : list) {
    if (Skipped(w) || w.visible.empty()) continue;
    // This program's own windows go to `own` whatever the entries say; windows with nothing
    // visible add no area.
    if (w.process_id == own_process_) {
      out->own.insert(out->own.end(), w.visible.begin(), w.visible.end());
    } else if (!SharedLocked(w)) {
      out->hidden.insert(out->hidden.end(), w.visible.begin(), w.visible.end());
    }
  }
}

void AppFilter::MaskHiddenAreas(platform::AppWindows& windows, ScreenRecord& record,
                                const Rect& strip, bool workstation_locked) {
  std::lock_guard lock(mu_);
  if (!workstation_locked) {
    TakePendingListLocked(windows);
    BuildRegionsLocked(*windows.Windows(), &regions_);
    regions_.origin = {record.origin_x, record.origin_y};
    // Window rectangles come in screen coordinates; subtracting the record's origin moves them
    // into record coordinates. For example, origin (1920, 0) moves a window at x 2000 to x 80.
    if (regions_.origin != platform::Point{}) {
      const int32_t dx = -regions_.origin.x;
      const int32_t dy = -regions_.origin.y;
      for (auto* rects : {&regions_.hidden, &regions_.own}) {
        for (Rect& r : *rects) r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
      }
    }
    // A fresh immutable copy is published, so that a reader holding the old pointer keeps valid
    // regions while later maskings rebuild regions_.
    auto published = std::make_shared<const Regions>(regions_);
    std::lock_guard published_lock(published_mu_);
    published_ = std::move(published);
  }
  // While the workstation is locked, regions_ from the last masking is painted unchanged.
  PaintRects(regions_.hidden, strip, record, [](uint32_t) { return kHiddenColour; });
  // kOwnBrush & ~pixel keeps only those bits of 0x64 in each channel that the pixel lacks: a white
  // pixel becomes black, and a black one becomes 100, 100, 100.
  PaintRects(regions_.own, strip, record, [](uint32_t pixel) { return kOwnBrush & ~pixel; });
}

bool AppFilter::LastRegionsContain(platform::Point p) {
  std::shared_ptr<const Regions> regions;
  {
    std::lock_guard lock(published_mu_);
    regions = published_;
  }
  if (!regions) return false;
  // The published regions are in record coordinates, so the screen point is shifted by the origin
  // stored with them.
  const platform::Point q{p.x - regions->origin.x, p.y - regions->origin.y};
  return Contains(regions->hidden, q) || Contains(regions->own, q);
}

bool AppFilter::IsWindowHidden(platform::AppWindows& windows, uint64_t window) {
  std::lock_guard lock(mu_);
  TakePendingListLocked(windows);
  for (const AppWindow& w : *windows.Windows()) {
    // Background windows are skipped here; the first other listed window with this ID decides.
    if (w.id != window || w.kind == WindowKind::kBackground) continue;
    if (w.kind == WindowKind::kPointerMarker) return false;
    if (w.process_id == own_process_) return true;
    return !SharedLocked(w);
  }
  return false;
}

bool AppFilter::IsPointHidden(platform::AppWindows& windows, platform::Point p) {
  std::lock_guard lock(mu_);
  TakePendingListLocked(windows);
  for (const AppWindow& w : *windows.Windows()) {
    if (w.kind == WindowKind::kPointerMarker) continue;
    // The topmost window whose shape holds the point receives the click.
    if (!Contains(w.kind == WindowKind::kBackground ? w.visible : w.shape, p)) continue;
    if (w.process_id == own_process_) return true;
    // A normal window whose process cannot be told takes the click and counts as not hidden.
    if (Skipped(w)) return false;
    return !SharedLocked(w);
  }
  return false;
}

std::vector<bool> AppFilter::ChecksLocked() {
  std::vector<bool> checks;
  for (size_t i = 0; i < entries_.size(); ++i) {
    // The marks leave out the desktop entry, so mark i matches entry i only while the desktop
    // entry is last, as FillDialog arranges.
    if (static_cast<int32_t>(i) != desktop_index_) checks.push_back(entries_[i].share != 0);
  }
  return checks;
}

AppFilterView AppFilter::FillDialog(platform::AppWindows& windows) {
  std::lock_guard lock(mu_);
  dialog_opened_ = true;
  ListLocked(windows, *windows.Windows());
  AppFilterView view;
  if (desktop_index_ >= 0) {
    const auto last = static_cast<int32_t>(entries_.size()) - 1;
    // Swapping moves only two entries, so every other index in index_of_process_ stays correct.
    if (desktop_index_ != last) {
      std::swap(entries_[static_cast<size_t>(desktop_index_)], entries_.back());
      // The entry that took the desktop entry's place is found there from now on.
      index_of_process_[entries_[static_cast<size_t>(desktop_index_)].process_id] = desktop_index_;
      desktop_index_ = last;
    }
    view.has_desktop = true;
    view.desktop_checked = entries_.back().share != 0;
    desktop_checked_ = view.desktop_checked;
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (static_cast<int32_t>(i) == desktop_index_) continue;
    const AppEntry& e = entries_[i];
    view.items.push_back({e.title, e.icon, e.share != 0, e.fixed != 0});
  }
  view.share_new_apps = share_new_apps_;
  return view;
}

std::vector<bool> AppFilter::ApplyChecks(const std::vector<bool>& checked) {
  std::lock_guard lock(mu_);
  const size_t n = std::min(checked.size(), entries_.size());
  for (size_t i = 0; i < n; ++i) {
    if (static_cast<int32_t>(i) == desktop_index_) continue;
    AppEntry& e = entries_[i];
    // checked[i] addresses entry i; entries that already match, are fixed, or are the desktop slot
    // stay as they are.
    if ((e.share != 0) == checked[i] || e.fixed != 0) continue;
    e.share = checked[i] ? -1 : 0;
  }
  return ChecksLocked();
}

std::vector<bool> AppFilter::ShareAll() {
  std::lock_guard lock(mu_);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (static_cast<int32_t>(i) != desktop_index_ && entries_[i].fixed == 0) entries_[i].share = -1;
  }
  return ChecksLocked();
}

std::vector<bool> AppFilter::ShareNone() {
  std::lock_guard lock(mu_);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (static_cast<int32_t>(i) != desktop_index_) entries_[i].share = 0;
  }
  return ChecksLocked();
}

void AppFilter::SetShareNewApps(bool on) {
  std::lock_guard lock(mu_);
  share_new_apps_ = on;
}

void AppFilter::SetDesktopChecked(bool on) {
  std::lock_guard lock(mu_);
  desktop_checked_ = on;
  // Before any desktop window has been listed, only desktop_checked_ records the choice.
  if (desktop_index_ >= 0 && entries_[static_cast<size_t>(desktop_index_)].fixed == 0) {
    entries_[static_cast<size_t>(desktop_index_)].share = on ? -1 : 0;
  }
}

std::vector<AppEntry> AppFilter::entries() {
  std::lock_guard lock(mu_);
  return entries_;
}

int32_t AppFilter::desktop_index() {
  std::lock_guard lock(mu_);
  return desktop_index_;
}

bool AppFilter::share_new_apps() {
  std::lock_guard lock(mu_);
  return share_new_apps_;
}

}  // namespace vqr::screen

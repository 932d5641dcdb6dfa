/*
 * Hands each screen message to the viewing side's replicas and prints update events around them.
 * It also tracks which screen index is viewed, for waiters and for snapshots. The repaint
 * callbacks ScreenUpdated and ScreensChanged set state under mu_. HandleMessage turns a pending
 * update into a counted one only after the replicas took the message, and then wakes the waiters.
 * WaitForScreen, viewed and Snapshot read that state from the command thread, and Snapshot copies
 * the picture under the table's viewer lock.
 */
#include "master/master_screens.h"

#include <string>

#include "app/le_bytes.h"
#include "screen/screen_messages.h"

namespace vqr::master {

MasterScreens::MasterScreens(EventPrinter& printer, view::viewing::ScreenViewing& viewing)
    : printer_(printer), viewing_(viewing) {
  // Undone in the destructor, so the viewing side is never left calling a destroyed sink.
  viewing_.SetRepaintSink(this);
}

MasterScreens::~MasterScreens() { viewing_.SetRepaintSink(nullptr); }

void MasterScreens::HandleMessage(std::string_view message, uint8_t sender) {
  viewing_.HandleMessage(message, sender);
  const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
  // An update line is printed only for a message at least one header long whose first
  // little-endian 32-bit word is kScreenUpdate; the word at byte 4 is printed as the codec.
  if (message.size() >= screen::kScreenUpdateHeaderSize &&
      LoadLeI32(bytes) == screen::kScreenUpdate) {
    printer_.Line("update " + std::to_string(message.size()) + " codec " +
                  std::to_string(LoadLeI32(bytes + 4)));
  }
  // Only now does a waiter learn of the update, so that its line comes before the wait's.
  std::lock_guard lock(mu_);
  // update_taken_ was set by ScreenUpdated while the replicas handled this message. Each message
  // is counted at most once, however many areas it repainted.
  if (update_taken_) {
    update_taken_ = false;
    ++updates_since_description_;
    changed_.notify_all();
  }
}

void MasterScreens::ScreenUpdated(int32_t index, const platform::Rect&) {
  std::lock_guard lock(mu_);
  // Repaints of screens other than the viewed one do not count toward WaitForScreen.
  if (index == viewed_) update_taken_ = true;
}

void MasterScreens::ScreensChanged(int32_t selected) {
  view::ScreenTable& table = viewing_.table();
  std::string line;
  int32_t next = -1;
  {
    // The table is read under the viewer lock, and mu_ is taken inside it, never the other way
    // round.
    std::lock_guard viewer(table.viewer_lock());
    if (const screen::ScreenRecord* r = table.replica(selected)) {
      next = selected;
      line = "screen " + std::to_string(selected) + " " + std::to_string(r->width) + "x" +
             std::to_string(r->height) + " depth " + std::to_string(r->depth);
    } else {
      std::lock_guard lock(mu_);
      // The selected screen has no replica, so it closed. The current screen is kept if it still
      // has one; otherwise the loop picks the lowest index that does, and -1 when none does. For
      // example, if screen 2 closes while replicas 0 and 5 remain, next becomes 0.
      next = table.replica(viewed_) != nullptr ? viewed_ : -1;
      for (int32_t i = 0; next < 0 && i < view::kScreenTableSize; ++i) {
        if (table.replica(i) != nullptr) next = i;
      }
    }
  }
  {
    std::lock_guard lock(mu_);
    // A different screen, or a new description of the same one, restarts the count, so
    // WaitForScreen waits for an update that follows the description.
    if (next != viewed_ || !line.empty()) {
      updates_since_description_ = 0;
      update_taken_ = false;
    }
    viewed_ = next;
    changed_.notify_all();
  }
  // Printed after both locks are released.
  if (!line.empty()) printer_.Line(line);
}

std::optional<int32_t> MasterScreens::viewed() {
  std::lock_guard lock(mu_);
  if (viewed_ < 0) return std::nullopt;
  return viewed_;
}

std::optional<int32_t> MasterScreens::WaitForScreen(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // Both a viewed screen and at least one update since its description are needed; a time-out with
  // the predicate still false gives std::nullopt.
  if (!changed_.wait_for(lock, limit,
                         [this] { return viewed_ >= 0 && updates_since_description_ > 0; })) {
    return std::nullopt;
  }
  return viewed_;
}

view::RgbImage MasterScreens::Snapshot() {
  // viewed() takes mu_ and releases it before the viewer lock below is taken, keeping the lock
  // order.
  const std::optional<int32_t> index = viewed();
  if (!index) return {};
  view::ScreenTable& table = viewing_.table();
  std::lock_guard viewer(table.viewer_lock());
  const screen::ScreenRecord* r = table.replica(*index);
  // The replica may have closed between the two locks, in which case the image is empty.
  return r != nullptr ? view::ShownPictureToRgb(*r) : view::RgbImage{};
}

}  // namespace vqr::master

// The settings text and brand bitmaps in use, and their hand-over between a program and the newer
// version of it that it starts: the parent publishes its items in named shared memory, the child
// copies them and signals, so that a downloaded, unbranded version runs with this copy's branding.
//
// Names (the process ID of the publishing parent appended in decimal): the signal
// "VQRSyncSettingsEvent", the regions "VQR_Setting_Text_", "VQR_Setting_Bitmap_" and
// "VQR_Setting_SmallBitmap_". A region holds the item's length (32-bit little-endian) and its
// bytes.
//
// Used on the start-up thread only; the accessors may be called from any thread once start-up has
// finished.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"

namespace vqr::platform {
class Environment;
class NamedSignal;
class Processes;
class SharedMemory;
class SharedRegion;
}  // namespace vqr::platform

namespace vqr::app {

class SettingsStore {
 public:
  // How long the parent waits for the child to take its settings over.
  static constexpr int kTakeOverWaitMs = 80000;

  // Both references must outlive the store.
  SettingsStore(platform::SharedMemory& shm, platform::Processes& processes);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Child side: copies the items published by process `parent_pid` and signals the parent. Returns
  // false when the parent published nothing (its signal does not exist); the stored items are used
  // then. An item whose region is missing or unreadable stays empty, so the stored one is used.
  bool TakeOverSettings(int parent_pid);

  // Parent side, before starting the new version with "/pid:" and this process's ID: publishes the
  // three items in use. Returns false, publishing nothing, when the signal cannot be created. The
  // regions stay until WaitForTakeOver returns or the store is destroyed.
  bool PublishSettings();
  // Parent side: waits at most `timeout_ms` for the child's signal, then withdraws the published
  // items. Returns true when the child signalled in time.
  bool WaitForTakeOver(int timeout_ms = kTakeOverWaitMs);

  // The items in use: the copy taken over from a parent when there is one (non-empty), else the one
  // stored in this program file. Texts are code page 1252; bitmaps are complete BMP files.
  std::string SettingsText() const;
  std::string BrandBitmap() const;
  std::string SmallBrandBitmap() const;

  // Converts the settings text in use (see ParseSettings).
  Settings LoadSettings(const platform::Environment& env) const;

 private:
  platform::SharedMemory& shm_;
  platform::Processes& processes_;
  std::string taken_text_;
  std::string taken_bitmap_;
  std::string taken_small_bitmap_;
  std::unique_ptr<platform::NamedSignal> published_signal_;
  std::vector<std::unique_ptr<platform::SharedRegion>> published_regions_;
};

}  // namespace vqr::app

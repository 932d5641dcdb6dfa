/*
 * Passes the settings text and two brand bitmaps from a parent process to the child it starts,
 * through named regions and a named signal whose names end in the parent's process ID. The
 * parent's PublishSettings writes each item in use as a 32-bit little-endian length followed by
 * its bytes. Its WaitForTakeOver then waits for the signal and releases the regions. The child's
 * TakeOverSettings copies each readable item and sets the signal, and the accessors prefer a
 * non-empty copy over the stored item.
 */
#include "app/settings_store.h"

#include <cstdint>
#include <cstring>

#include "app/le_bytes.h"
#include "app/settings_block.h"
#include "platform/environment.h"
#include "platform/processes.h"
#include "platform/shared_memory.h"

namespace vqr::app {
namespace {

constexpr char kSignalPrefix[] = "VQRSyncSettingsEvent";
constexpr char kTextPrefix[] = "VQR_Setting_Text_";
constexpr char kBitmapPrefix[] = "VQR_Setting_Bitmap_";
constexpr char kSmallBitmapPrefix[] = "VQR_Setting_SmallBitmap_";
// Room beyond the item that each region carries.
constexpr size_t kRegionSlack = 4096;

// The ID is appended in decimal, so pid 77 gives the prefix followed by "77".
std::string Name(const char* prefix, int pid) { return prefix + std::to_string(pid); }

// Reads the length-prefixed item of a region; empty when the region is too short for what its
// length says.
std::string ReadItem(platform::SharedRegion& region) {
  if (region.size() < 4) return {};
  const unsigned char* p = region.data();
  const uint32_t length = LoadLe32(p);
  // The check above keeps size minus 4 from wrapping. A 4100-byte region accepts lengths up to
  // 4096, and a larger length gives empty instead of reading past the region.
  if (length > region.size() - 4) return {};
  return std::string(reinterpret_cast<const char*>(p + 4), length);
}

std::unique_ptr<platform::SharedRegion> WriteItem(platform::SharedMemory& shm,
                                                  const std::string& name,
                                                  const std::string& item) {
  // The slack always leaves room for the 4-byte length: a 10-byte item gets a 4106-byte region,
  // with the length at bytes 0 to 3 and the item at 4 to 13.
  auto region = shm.CreateRegion(name, item.size() + kRegionSlack);
  if (!region) return nullptr;
  unsigned char* p = region->data();
  StoreLe32(p, static_cast<uint32_t>(item.size()));
  std::memcpy(p + 4, item.data(), item.size());
  return region;
}

}  // namespace

SettingsStore::SettingsStore(platform::SharedMemory& shm, platform::Processes& processes)
    : shm_(shm), processes_(processes) {}

SettingsStore::~SettingsStore() = default;

bool SettingsStore::TakeOverSettings(int parent_pid) {
  auto signal = shm_.OpenSignal(Name(kSignalPrefix, parent_pid));
  if (!signal) return false;
  struct Item {
    const char* prefix;
    std::string* target;
  };
  for (const Item& item : {Item{kTextPrefix, &taken_text_}, Item{kBitmapPrefix, &taken_bitmap_},
                           Item{kSmallBitmapPrefix, &taken_small_bitmap_}}) {
    // An item whose region cannot be opened keeps the value its field already held.
    if (auto region = shm_.OpenRegion(Name(item.prefix, parent_pid))) {
      *item.target = ReadItem(*region);
    }
  }
  // Set only after every region has been read, since the parent releases its regions once its wait
  // returns.
  signal->Signal();
  return true;
}

bool SettingsStore::PublishSettings() {
  const int pid = processes_.CurrentProcessId();
  // Drops the regions of an earlier publish, so a second call replaces them instead of adding to
  // them.
  published_regions_.clear();
  published_signal_ = shm_.CreateSignal(Name(kSignalPrefix, pid));
  if (!published_signal_) return false;
  // A signal left behind by an earlier process with the same ID may still be set; clear it so that
  // only our child's signal counts.
  while (published_signal_->Wait(0)) {
  }
  const std::pair<const char*, std::string> items[] = {
      {kTextPrefix, SettingsText()},
      {kBitmapPrefix, BrandBitmap()},
      {kSmallBitmapPrefix, SmallBrandBitmap()},
  };
  for (const auto& [prefix, bytes] : items) {
    // A region that cannot be made leaves the child with its own stored item.
    if (auto region = WriteItem(shm_, Name(prefix, pid), bytes)) {
      published_regions_.push_back(std::move(region));
    }
  }
  return true;
}

bool SettingsStore::WaitForTakeOver(int timeout_ms) {
  if (!published_signal_) return false;
  bool taken = published_signal_->Wait(timeout_ms);
  published_regions_.clear();
  // With the signal gone, a later call returns false at once.
  published_signal_.reset();
  return taken;
}

std::string SettingsStore::SettingsText() const {
  return taken_text_.empty() ? StoredSettingsText() : taken_text_;
}

std::string SettingsStore::BrandBitmap() const {
  return taken_bitmap_.empty() ? StoredBrandBitmap() : taken_bitmap_;
}

std::string SettingsStore::SmallBrandBitmap() const {
  return taken_small_bitmap_.empty() ? StoredSmallBrandBitmap() : taken_small_bitmap_;
}

Settings SettingsStore::LoadSettings(const platform::Environment& env) const {
  return ParseSettings(SettingsText(), env);
}

}  // namespace vqr::app

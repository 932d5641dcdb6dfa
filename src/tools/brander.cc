/*
 * Finds the settings block and the two brand bitmaps through the ELF section table of a program
 * file and writes replacements over them in a copy. LocateAll checks that each item sits in
 * exactly one section of the expected size and that both stored bitmaps pass the bitmap check.
 * Brand then validates the new bitmaps, rewrites the settings text and replaces the items' bytes
 * in place. StoredSettingsOf uses the same lookup to return the current block.
 */
#include "tools/brander.h"

#include "app/settings_block.h"
#include "tools/elf_sections.h"
#include "tools/settings_rewriter.h"

namespace vqr::tools {
namespace {

// Names a section, the exact byte size it must have, and a phrase used in error messages.
struct Item {
  const char* section;
  size_t size;
  const char* what;
};
constexpr Item kSettingsItem = {app::kSettingsSection, app::kSettingsBlockSize, "settings block"};
constexpr Item kBitmapItem = {app::kBrandBitmapSection, app::kBrandBitmapSize, "brand bitmap"};
constexpr Item kSmallItem = {app::kSmallBrandBitmapSection, app::kSmallBrandBitmapSize,
                             "small brand bitmap"};

// Where an item's bytes are in the file; nullopt with `error` when it is not there as it must be.
std::optional<size_t> Locate(const std::vector<ElfSection>& sections, const Item& item,
                             std::string* error) {
  // The whole table is scanned so that a second section of the same name is refused rather than
  // ignored.
  const ElfSection* found = nullptr;
  for (const ElfSection& s : sections) {
    if (s.name != item.section) continue;
    if (found) {
      *error = std::string("the file holds more than one ") + item.what;
      return std::nullopt;
    }
    found = &s;
  }
  // A section without file bytes, such as a NOBITS one, counts as absent.
  if (!found || !found->has_bytes) {
    *error = std::string("the file holds no ") + item.what + " (is it a vqr_k program file?)";
    return std::nullopt;
  }
  // The size must match exactly, because the replacement is written byte for byte over the
  // section.
  if (found->size != item.size) {
    *error = std::string("the ") + item.what + " in the file has " + std::to_string(found->size) +
             " bytes instead of " + std::to_string(item.size);
    return std::nullopt;
  }
  return static_cast<size_t>(found->offset);
}

struct Places {
  size_t settings;
  size_t bitmap;
  size_t small;
};

std::optional<Places> LocateAll(std::string_view program, std::string* error) {
  std::string why;
  auto sections = ReadElfSections(program, &why);
  if (!sections) {
    *error = "not a program file with a settings block: " + why;
    return std::nullopt;
  }
  Places p;
  // Items are looked up in a fixed order, and the first one missing decides the message.
  auto settings = Locate(*sections, kSettingsItem, error);
  if (!settings) return std::nullopt;
  auto bitmap = Locate(*sections, kBitmapItem, error);
  if (!bitmap) return std::nullopt;
  auto small = Locate(*sections, kSmallItem, error);
  if (!small) return std::nullopt;
  p.settings = *settings;
  p.bitmap = *bitmap;
  p.small = *small;
  // The bitmaps in the file must be what the program expects, or they are no brand bitmaps.
  if (!app::CheckBrandBitmap(program.substr(p.bitmap, app::kBrandBitmapSize),
                             app::kBrandBitmapWidth, app::kBrandBitmapHeight)
           .empty() ||
      !app::CheckBrandBitmap(program.substr(p.small, app::kSmallBrandBitmapSize),
                             app::kSmallBrandBitmapWidth, app::kSmallBrandBitmapHeight)
           .empty()) {
    *error = "the brand bitmaps stored in the file are damaged";
    return std::nullopt;
  }
  return p;
}

// Lets the internal helpers write `error` unconditionally when the caller passed null.
std::string* Sink(std::string* error, std::string& local) { return error ? error : &local; }

}  // namespace

std::optional<std::string> StoredSettingsOf(std::string_view program, std::string* error) {
  std::string local;
  auto places = LocateAll(program, Sink(error, local));
  if (!places) return std::nullopt;
  return std::string(program.substr(places->settings, app::kSettingsBlockSize));
}

std::optional<BrandedFile> Brand(std::string_view program, const BrandRequest& request,
                                 std::string* error) {
  std::string local;
  error = Sink(error, local);
  auto places = LocateAll(program, error);
  if (!places) return std::nullopt;

  // Holds a reference to the request's optional; the braced list's temporaries live for the whole
  // loop.
  struct NewBitmap {
    const std::optional<std::string>& bytes;
    int width;
    int height;
    size_t at;
    const char* what;
  };
  // Both new bitmaps are checked before anything is copied, so a bad small bitmap fails without
  // any work done.
  for (const NewBitmap& b :
       {NewBitmap{request.bitmap, app::kBrandBitmapWidth, app::kBrandBitmapHeight, places->bitmap,
                  "brand bitmap"},
        NewBitmap{request.small_bitmap, app::kSmallBrandBitmapWidth, app::kSmallBrandBitmapHeight,
                  places->small, "small brand bitmap"}}) {
    // A bitmap that is not given keeps the stored one.
    if (!b.bytes) continue;
    std::string why = app::CheckBrandBitmap(*b.bytes, b.width, b.height);
    if (!why.empty()) {
      *error = std::string("the ") + b.what + " cannot be used: " + why;
      return std::nullopt;
    }
  }

  BrandedFile out;
  out.bytes = std::string(program);
  const std::string_view block = program.substr(places->settings, app::kSettingsBlockSize);
  // The rewrite can refuse settings that do not fit, and its error then passes through unchanged.
  auto rewritten = RewriteSettingsText(block, request.settings, error);
  if (!rewritten) return std::nullopt;
  // The rewritten text has exactly the block's size, as the rewriter test checks, so this replace
  // keeps every later offset in place.
  out.bytes.replace(places->settings, app::kSettingsBlockSize, rewritten->text);
  out.reserve_left = rewritten->reserve_left;
  // The bitmap check has already refused any other size, so these replaces also keep the file's
  // length.
  if (request.bitmap) out.bytes.replace(places->bitmap, app::kBrandBitmapSize, *request.bitmap);
  if (request.small_bitmap) {
    out.bytes.replace(places->small, app::kSmallBrandBitmapSize, *request.small_bitmap);
  }
  return out;
}

}  // namespace vqr::tools

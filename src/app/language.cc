/*
 * Maps a POSIX locale string to a 16-bit language ID taken from a fixed table, and maps such IDs
 * to a text column and a built-in language. LanguageIdOfLocale strips the codeset and modifier,
 * splits the language from the territory and looks up the pair. It falls back to the language's
 * main ID and then to kLanguageEnglishUs. SystemLanguageId reads the first non-empty value of
 * LC_ALL, LC_MESSAGES and LANG.
 */
#include "app/language.h"

#include <initializer_list>
#include <optional>
#include <string>

#include "platform/environment.h"

namespace vqr::app {
namespace {

struct LocaleId {
  std::string_view language;
  std::string_view territory;  // empty: the language's main ID
  uint16_t id;
};

// The entry with an empty territory gives a language's main ID; a territory entry is returned only
// on an exact match. "nb" and "no" share one ID.
constexpr LocaleId kLocales[] = {
    {"de", "", 0x0407},   {"de", "DE", 0x0407}, {"de", "CH", 0x0807}, {"de", "AT", 0x0C07},
    {"de", "LU", 0x1007}, {"de", "LI", 0x1407}, {"fr", "", 0x040C},   {"fr", "FR", 0x040C},
    {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C}, {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C},
    {"fr", "MC", 0x180C}, {"it", "", 0x0410},   {"it", "IT", 0x0410}, {"it", "CH", 0x0810},
    {"es", "", 0x0C0A},   {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A}, {"es", "GT", 0x100A},
    {"es", "CR", 0x140A}, {"es", "PA", 0x180A}, {"es", "DO", 0x1C0A}, {"es", "VE", 0x200A},
    {"es", "CO", 0x240A}, {"es", "PE", 0x280A}, {"es", "AR", 0x2C0A}, {"es", "EC", 0x300A},
    {"es", "CL", 0x340A}, {"es", "UY", 0x380A}, {"es", "PY", 0x3C0A}, {"es", "BO", 0x400A},
    {"es", "SV", 0x440A}, {"es", "HN", 0x480A}, {"es", "NI", 0x4C0A}, {"es", "PR", 0x500A},
    {"es", "US", 0x540A}, {"nl", "", 0x0413},   {"nl", "NL", 0x0413}, {"nl", "BE", 0x0813},
    {"pl", "", 0x0415},   {"en", "", 0x0409},   {"en", "US", 0x0409}, {"en", "GB", 0x0809},
    {"en", "AU", 0x0C09}, {"en", "CA", 0x1009}, {"en", "NZ", 0x1409}, {"en", "IE", 0x1809},
    {"tr", "", 0x041F},   {"nb", "", 0x0414},   {"no", "", 0x0414},   {"nn", "", 0x0814},
    {"sk", "", 0x041B},
};

// Changes case for ASCII letters only, without depending on the current locale; all other bytes
// pass through unchanged.
std::string Ascii(std::string_view s, bool upper) {
  std::string out(s);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsOneOf(uint16_t id, std::initializer_list<uint16_t> ids) {
  for (uint16_t i : ids) {
    if (i == id) return true;
  }
  return false;
}

}  // namespace

// Example: "de_CH.UTF-8@euro" is cut to "de_CH", split into "de" and "CH", and returns 0x0807.
// "fr_XX" matches no territory and returns the main ID 0x040C. "C" matches no language and gives
// kLanguageEnglishUs.
uint16_t LanguageIdOfLocale(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  size_t cut = locale.find_first_of(".@");
  if (cut != std::string_view::npos) locale = locale.substr(0, cut);
  std::string_view territory;
  if (size_t sep = locale.find_first_of("_-"); sep != std::string_view::npos) {
    territory = locale.substr(sep + 1);
    locale = locale.substr(0, sep);
  }
  const std::string language = Ascii(locale, false);
  const std::string region = Ascii(territory, true);
  uint16_t main_id = 0;
  for (const LocaleId& l : kLocales) {
    if (l.language != language) continue;
    // The loop runs to the end unless a territory matches, so main_id is found wherever the main
    // entry stands in the table.
    if (l.territory.empty()) main_id = l.id;
    if (!region.empty() && l.territory == region) return l.id;
  }
  return main_id != 0 ? main_id : kLanguageEnglishUs;
}

uint16_t SystemLanguageId(const platform::Environment& env) {
  // An empty variable is skipped just like an unset one.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::optional<std::string> value = env.Get(name);
    if (value && !value->empty()) return LanguageIdOfLocale(*value);
  }
  return kLanguageEnglishUs;
}

// Column 1 is the fallback for any ID not listed below.
int TextColumnForLanguage(uint16_t id) {
  if (IsOneOf(id, {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407})) return 2;
  if (IsOneOf(id, {0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C})) return 3;
  if (IsOneOf(id, {0x0410, 0x0810})) return 5;
  // Every Spanish ID from 0x040A to 0x540A except 0x2C0A.
  if ((id & 0x3FF) == 0x00A && id >= 0x040A && id <= 0x540A && id != 0x2C0A) return 6;
  return 1;
}

// IDs not listed here, such as the Spanish, Turkish, Norwegian and Slovak ones, get English.
BuiltInLanguage BuiltInLanguageFor(uint16_t id) {
  if (IsOneOf(id, {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407})) return BuiltInLanguage::kGerman;
  if (IsOneOf(id, {0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C})) return BuiltInLanguage::kFrench;
  if (IsOneOf(id, {0x0410, 0x0810})) return BuiltInLanguage::kItalian;
  if (id == 0x0415) return BuiltInLanguage::kPolish;
  if (IsOneOf(id, {0x0413, 0x0813})) return BuiltInLanguage::kDutch;
  return BuiltInLanguage::kEnglish;
}

}  // namespace vqr::app

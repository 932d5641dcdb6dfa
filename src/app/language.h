// The user's language: the locale of the environment, expressed as the numeric language IDs that
// the text table's language choice is written in (0x0407 German, 0x040C French, ...).
#pragma once

#include <cstdint>
#include <string_view>

namespace vqr::platform {
class Environment;
}

namespace vqr::app {

inline constexpr uint16_t kLanguageEnglishUs = 0x0409;

// The system default language from LC_ALL, LC_MESSAGES and LANG (the first one set and not empty
// wins). A locale without a known language ("C", "POSIX", unset) gives English (0x0409).
uint16_t SystemLanguageId(const platform::Environment& env);

// The language ID of one locale name such as "de_CH.UTF-8" or "es_AR@euro". A language we know with
// a territory we do not gives that language's main ID ("de_BE" gives 0x0407).
uint16_t LanguageIdOfLocale(std::string_view locale);

// Column of the text table for a language ID: 2 German, 3 French, 5 Italian, 6 Spanish, else 1
// English.
int TextColumnForLanguage(uint16_t language_id);

// The language of the few texts built into the code.
enum class BuiltInLanguage { kEnglish, kGerman, kFrench, kItalian, kPolish, kDutch };
BuiltInLanguage BuiltInLanguageFor(uint16_t language_id);

}  // namespace vqr::app

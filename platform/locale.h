// Locale facts the engine starts from: the user's default language, from the process locale
// (LC_ALL, then LC_TIME, then LANG, as the C library orders them).
#pragma once

#include <string>

namespace qx::platform {

enum class Language { Other, English, German, French, Spanish, Italian, Russian };

struct UserLanguage {
    Language language = Language::Other;
    std::string territory;  // "US", "CA", "GB", ... upper case; empty when the locale names none
};

UserLanguage userDefaultLanguage();
// The same for a locale name such as "de_DE.UTF-8", "fr_CA", "C" or "POSIX".
UserLanguage languageFromLocaleName(const std::string& name);

}  // namespace qx::platform

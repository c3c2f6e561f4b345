#include "platform/locale.h"

#include <cstdlib>
#include <string_view>

namespace qx::platform {

namespace {

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

Language languageFromCode(std::string_view code) {
    struct Entry {
        std::string_view code;
        Language language;
    };
    static constexpr Entry kLanguages[] = {
        {"en", Language::English}, {"de", Language::German},  {"fr", Language::French},
        {"es", Language::Spanish}, {"it", Language::Italian}, {"ru", Language::Russian},
    };
    std::string lower;
    for (const char c : code) lower += asciiLower(c);
    for (const Entry& entry : kLanguages)
        if (entry.code == lower) return entry.language;
    return Language::Other;
}

}  // namespace

// A locale name is language[_territory][.codeset][@modifier]. "C", "POSIX" and anything whose
// language we do not know give Other; the territory is still reported when there is one.
UserLanguage languageFromLocaleName(const std::string& name) {
    std::string_view rest(name);
    rest = rest.substr(0, rest.find_first_of(".@"));
    // Some environments write the BCP 47 form, "de-DE".
    const std::size_t separator = rest.find_first_of("_-");
    UserLanguage result;
    result.language = languageFromCode(rest.substr(0, separator));
    if (separator != std::string_view::npos)
        for (const char c : rest.substr(separator + 1)) result.territory += asciiUpper(c);
    return result;
}

UserLanguage userDefaultLanguage() {
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return languageFromLocaleName(value);
    }
    return {};
}

}  // namespace qx::platform

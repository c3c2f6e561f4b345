#include "platform/locale.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_env.h"

namespace qx::platform {
namespace {

TEST(Locale, LanguageFromLocaleName) {
    const struct {
        std::string name;
        Language language;
        std::string territory;
    } cases[] = {
        {"de_DE.UTF-8", Language::German, "DE"},
        {"en_US", Language::English, "US"},
        {"en_GB.ISO-8859-1", Language::English, "GB"},
        {"fr_CA@euro", Language::French, "CA"},
        {"es_ES.ISO-8859-15@euro", Language::Spanish, "ES"},
        {"it_CH.UTF-8", Language::Italian, "CH"},
        {"ru_RU.KOI8-R", Language::Russian, "RU"},
        {"ru_UA", Language::Russian, "UA"},
        {"en", Language::English, ""},
        {"de.UTF-8", Language::German, ""},
        {"en_us", Language::English, "US"},
        {"de-AT", Language::German, "AT"},
        {"pt_BR.UTF-8", Language::Other, "BR"},
        {"sr_RS@latin", Language::Other, "RS"},
        {"eng_US", Language::Other, "US"},
        {"C", Language::Other, ""},
        {"C.UTF-8", Language::Other, ""},
        {"POSIX", Language::Other, ""},
        {"", Language::Other, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UserLanguage result = languageFromLocaleName(c.name);
        EXPECT_EQ(result.language, c.language);
        EXPECT_EQ(result.territory, c.territory);
    }
}

TEST(Locale, UserDefaultLanguageTakesTheFirstSetVariable) {
    const struct {
        const char* lcAll;
        const char* lcTime;
        const char* lang;
        Language language;
        std::string territory;
    } cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", Language::German, "DE"},
        {"fr_FR", "de_DE", "it_IT", Language::French, "FR"},
        {"", "ru_RU.UTF-8", "en_US", Language::Russian, "RU"},
        {nullptr, "", "es_MX", Language::Spanish, "MX"},
        {"C", "de_DE", "de_DE", Language::Other, ""},
        {nullptr, nullptr, nullptr, Language::Other, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.lcAll ? c.lcAll : "-") << " " << (c.lcTime ? c.lcTime : "-") << " "
                     << (c.lang ? c.lang : "-"));
        test::ScopedEnv env;
        env.set("LC_ALL", c.lcAll);
        env.set("LC_TIME", c.lcTime);
        env.set("LANG", c.lang);
        const UserLanguage result = userDefaultLanguage();
        EXPECT_EQ(result.language, c.language);
        EXPECT_EQ(result.territory, c.territory);
    }
}

}  // namespace
}  // namespace qx::platform

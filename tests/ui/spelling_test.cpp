/*
 * Checks how the spell checker's languages are picked from the user's locale names and a predicate
 * that tells which dictionaries are installed.
 */
#include "browser/spelling.hpp"

#include <gtest/gtest.h>

#include <set>

TEST(Spelling, TakesTheUsersLanguagesThenRussianAndEnglish) {
    const std::set<std::string> installed{"ru_RU", "en_US", "de_DE", "uk_UA"};
    struct Case {
        const char* what;
        std::vector<std::string> locale;
        std::set<std::string> have;
        std::vector<std::string> expected;
    };
    // Encodings and modifiers are cut off, so "ru_RU.UTF-8" and "ru_RU" both give ru_RU, which is
    // listed once. Russian and English follow the user's own languages, and whatever is not
    // installed is left out, so the result can be empty.
    const Case cases[] = {
        {"a Russian locale",
         {"ru_RU.UTF-8", "ru_RU", "ru.UTF-8", "ru", "C"},
         installed,
         {"ru_RU", "en_US"}},
        {"a German one comes first",
         {"de_DE.UTF-8", "de_DE", "de", "C"},
         installed,
         {"de_DE", "ru_RU", "en_US"}},
        {"a modifier is dropped", {"uk_UA@euro", "C"}, installed, {"uk_UA", "ru_RU", "en_US"}},
        {"the C locale names none", {"C.UTF-8", "C", "POSIX"}, installed, {"ru_RU", "en_US"}},
        {"only installed ones", {"fr_FR.UTF-8", "fr_FR", "fr", "C"}, {"en_US"}, {"en_US"}},
        {"none installed", {"ru_RU", "C"}, {}, {}},
    };
    for (const auto& c : cases) {
        auto in = [&](const std::string& l) { return c.have.contains(l); };
        EXPECT_EQ(tovrin::browser::spelling_languages(c.locale, in), c.expected) << c.what;
    }
}

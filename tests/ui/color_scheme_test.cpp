/*
 * Checks two steps: portal_color_scheme turns a GVariant into a scheme, and prefers_dark combines
 * a scheme with GTK's starting value to decide on dark.
 */
#include "desktop/color_scheme.hpp"

#include <gtest/gtest.h>

using namespace tovrin::desktop;

TEST(ColorScheme, ReadsThePortalsValueHoweverWrapped) {
    struct Case {
        const char* text; // GVariant text format
        // An unknown number such as 7 still counts as no_preference; nullopt is for a value that
        // holds no uint32 once unwrapped.
        std::optional<ColorScheme> expected;
    } cases[] = {
        {"uint32 1", ColorScheme::prefer_dark},
        {"uint32 2", ColorScheme::prefer_light},
        {"uint32 0", ColorScheme::no_preference},
        {"uint32 7", ColorScheme::no_preference},
        {"<uint32 1>", ColorScheme::prefer_dark},
        {"<<uint32 2>>", ColorScheme::prefer_light},
        {"int32 1", std::nullopt},
        {"'prefer-dark'", std::nullopt},
        {"<@mv nothing>", std::nullopt},
    };
    for (const auto& c : cases) {
        // With no type given, the parser infers it from the text, so "int32 1" really arrives as
        // another type.
        g_autoptr(GVariant) value = g_variant_parse(nullptr, c.text, nullptr, nullptr, nullptr);
        ASSERT_NE(value, nullptr) << c.text;
        EXPECT_EQ(portal_color_scheme(value), c.expected) << c.text;
    }
}

TEST(ColorScheme, NoPreferenceLeavesWhatGtkHadAtStart) {
    struct Case {
        ColorScheme scheme;
        // at_start decides only without a preference: "default" with true stays dark, while
        // prefer_light with true turns light.
        bool at_start, dark;
    } cases[] = {
        {ColorScheme::prefer_dark, false, true},
        {ColorScheme::prefer_light, true, false},
        {ColorScheme::no_preference, false, false},
        {ColorScheme::no_preference, true, true},
        {gsettings_color_scheme("prefer-dark"), false, true},
        {gsettings_color_scheme("default"), true, true},
        {gsettings_color_scheme("prefer-light"), true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prefers_dark(c.scheme, c.at_start), c.dark)
            << static_cast<int>(c.scheme) << " " << c.at_start;
}

/*
 * Checks the zoom steps and how the level is kept in key file text. zoom_in and zoom_out move to
 * the neighbouring step and stop at the ends.
 */
#include "browser/zoom_level.hpp"

#include <cmath>
#include <gtest/gtest.h>

using namespace tovrin::browser;

TEST(ZoomLevel, StepsAndStopsAtTheEnds) {
    struct Case {
        double from, in, out;
    } cases[] = {
        {1.0, 1.1, 0.9},        {1.1, 1.25, 1.0}, {0.3, 0.5, 0.3},
        {3.0, 3.0, 2.5},        {1.05, 1.1, 1.0}, // between steps
        {1.1000001, 1.25, 1.0},                   // a step read back with rounding
        {0.1, 0.3, 0.3},        {9.0, 3.0, 3.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(zoom_in(c.from), c.in) << c.from;
        EXPECT_DOUBLE_EQ(zoom_out(c.from), c.out) << c.from;
    }
}

TEST(ZoomLevel, KeyFileRoundTripsAndRefusesNonsense) {
    for (double level : {0.3, 0.67, 1.0, 1.25, 3.0})
        EXPECT_DOUBLE_EQ(zoom_from_key_file(zoom_key_file("", level)), level);
    // An out-of-range level still comes back within the limits.
    EXPECT_DOUBLE_EQ(zoom_from_key_file(zoom_key_file("", 7.0)), max_zoom);
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"", default_zoom},
        {"not a key file", default_zoom},
        {"[page]\n", default_zoom},
        {"[page]\nzoom=abc\n", default_zoom},
        {"[page]\nzoom=nan\n", default_zoom},
        {"[page]\nzoom=0.01\n", min_zoom},
        {"[page]\nzoom=1e308\n", max_zoom},
        {"[other]\nzoom=2\n", default_zoom},
        {"# kept by hand\n[page]\nzoom=1.5\nother=1\n", 1.5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(zoom_from_key_file(c.text), c.expected) << c.text;
}

TEST(ZoomLevel, KeepsTheFilesOtherSettings) {
    const std::string text = zoom_key_file("[window]\nwidth=900\n[page]\nzoom=2\n", 1.5);
    EXPECT_DOUBLE_EQ(zoom_from_key_file(text), 1.5);
    EXPECT_NE(text.find("width=900"), std::string::npos) << text;
}

/*
 * Checks the window's opening size and how its state is stored as key file text. opening_size
 * combines the kept size, the screen's work area and the header height. The key file functions
 * write a WindowState into existing text and read it back, with defaults for what they cannot use.
 */
#include "window/window_state.hpp"

#include <gtest/gtest.h>

using namespace tovrin::window;

TEST(WindowState, OpeningSizeFitsTheWorkArea) {
    constexpr int header = 46;
    struct Case {
        const char* name;
        std::optional<WindowSize> kept;
        WindowSize area;
        WindowSize expected;
    } cases[] = {
        {"first start, large screen", std::nullopt, {1920, 1080}, default_window_size},
        {"first start, small screen", std::nullopt, {1366, 768}, {1229, 645}},
        {"kept size", WindowSize{900, 700}, {1366, 768}, {900, 700}},
        {"kept size filling the work area", WindowSize{1366, 722}, {1366, 768}, {1366, 722}},
        {"kept on a larger screen", WindowSize{2400, 1500}, {1366, 768}, {1366, 722}},
        {"screen under the minimum", WindowSize{900, 700}, {320, 480}, min_window_size},
        {"kept under the minimum", WindowSize{100, 100}, {1366, 768}, min_window_size},
        {"no work area known", WindowSize{900, 700}, {0, 0}, {900, 700}},
        {"first start, no work area", std::nullopt, {0, 0}, default_window_size},
    };
    for (const auto& c : cases) {
        const WindowSize got = opening_size(c.kept, c.area, header);
        EXPECT_EQ(got, c.expected) << c.name << ": " << got.width << "x" << got.height;
    }
}

TEST(WindowState, KeyFileRoundTripsAndRefusesNonsense) {
    const WindowState state{WindowSize{900, 700}, true};
    EXPECT_EQ(window_state_from_key_file(window_state_key_file("", state)), state);
    struct Case {
        const char* text;
        // A size counts only when both numbers are valid, so one bad or absent number drops the
        // pair. The maximized flag is read on its own and falls back to false.
        WindowState expected;
    } cases[] = {
        {"", {}},
        {"not a key file", {}},
        {"[window]\nwidth=900\n", {}},
        {"[window]\nwidth=900\nheight=abc\n", {}},
        {"[window]\nwidth=-5\nheight=700\n", {}},
        {"[window]\nwidth=900\nheight=9999999\n", {}},
        {"[window]\nmaximized=true\n", {std::nullopt, true}},
        {"[window]\nwidth=900\nheight=700\nmaximized=maybe\n", {WindowSize{900, 700}, false}},
        {"[page]\nwidth=900\nheight=700\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window_state_from_key_file(c.text), c.expected) << c.text;
}

TEST(WindowState, KeepsTheFilesOtherSettings) {
    const std::string text =
        window_state_key_file("# by hand\n[page]\nzoom=1.5\n", {WindowSize{900, 700}, false});
    // The text passed in is edited, not replaced, so other groups and comments survive a save.
    EXPECT_NE(text.find("zoom=1.5"), std::string::npos) << text;
    EXPECT_NE(text.find("# by hand"), std::string::npos) << text;
    EXPECT_EQ(window_state_from_key_file(text).size, (WindowSize{900, 700}));
}

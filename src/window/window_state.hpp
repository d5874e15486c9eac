#pragma once
// The window's size and maximized state, kept between runs in the app's settings file
// (not its position: the window opens centred), and fitted to the monitor's work area.
#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::window {

struct WindowSize {
    int width = 0, height = 0;
    bool operator==(const WindowSize&) const = default;
};
struct WindowState {
    std::optional<WindowSize> size; // none kept yet
    bool maximized = false;
    bool operator==(const WindowState&) const = default;
};

inline constexpr WindowSize default_window_size{1280, 860};
inline constexpr WindowSize min_window_size{380, 560};

// Sizes are the window's inside, below its header bar (what GTK's window size counts).
// The state kept in the key file's text; no size and not maximized for what is missing or
// unreadable.
WindowState window_state_from_key_file(std::string_view text);
// The key file `kept` with `state` in it; its other groups stay as they were.
std::string window_state_key_file(std::string_view kept, const WindowState& state);
// The size the window opens with: the kept one, else the default cut to nine tenths of
// the work area (a first start does not fill a small screen); either within the work area
// less `header` (the header bar's height), and never under the minimum, which wins on a
// screen smaller than itself.
WindowSize opening_size(std::optional<WindowSize> kept, WindowSize work_area, int header);

// Gives `window` its kept size and state, fitted to the work area of the monitor it opens
// on, and keeps them when it is destroyed. Call once its header bar is set, before it is
// shown.
void keep_window_state(GtkWindow* window);

} // namespace tovrin::window

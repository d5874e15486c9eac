#pragma once
// Which browser action a key press asks for. The shell asks only after the page left
// the key unhandled.
#include <gdk/gdk.h>

namespace tovrin::browser {

enum class BrowserKey {
    none,
    reload,
    reload_bypass_cache,
    stop,
    zoom_in,
    zoom_out,
    zoom_reset,
    find,
    print,
    back,
    forward,
    fullscreen,
    close,
    inspector,
};

// `keyval` as the active layout gives it; `latin_keyval` the same key on the first
// layout, so that Ctrl+R also works while a Cyrillic layout is active. The inspector's
// keys are keys only in development mode (`dev`).
BrowserKey browser_key(guint keyval, guint latin_keyval, GdkModifierType state, bool dev);

} // namespace tovrin::browser

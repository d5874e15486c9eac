/*
 * Runs browser_key over a table of key presses and compares the action it returns for each. A row
 * pairs the key value the layout produced with its Latin counterpart, the modifier state and the
 * development flag. Rows that expect BrowserKey::none matter as much as the others: they pin down
 * which near misses must not trigger an action.
 */
#include "browser/browser_keys.hpp"

#include <gtest/gtest.h>

using tovrin::browser::browser_key;
using tovrin::browser::BrowserKey;

namespace {

constexpr auto none = static_cast<GdkModifierType>(0);
constexpr auto ctrl = GDK_CONTROL_MASK;
// OR-ing two enumerators yields an integer in C++, which does not convert back to GdkModifierType
// without a cast.
constexpr auto ctrl_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
// GDK_MOD1_MASK is normally Alt. Unlike the lock masks it counts: Ctrl+R reloads, while Ctrl+Alt+R
// gives none.
constexpr auto ctrl_alt = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_MOD1_MASK);
// Lock keys and mouse buttons ride along in the state and change nothing.
constexpr auto ctrl_numlock = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_MOD2_MASK |
                                                           GDK_LOCK_MASK | GDK_BUTTON1_MASK);

struct Case {
    const char* what;
    // The two differ only in the Cyrillic rows. There keyval is GDK_KEY_Cyrillic_ka, say, while
    // latin is GDK_KEY_r, and the shortcut must still be found through latin.
    guint keyval, latin;
    // Shift has to be judged from here and not from a capital keyval. GDK_KEY_R with Ctrl alone,
    // as under Caps Lock, is a plain reload, while the same keyval with Ctrl and Shift bypasses
    // the cache.
    GdkModifierType state;
    BrowserKey expected;
    bool dev = false;
};

} // namespace

// An extra Shift usually changes or cancels a shortcut: Shift+F5 bypasses the cache, and
// Ctrl+Shift+F, Ctrl+Shift+W and Shift+F11 give none. Ctrl+plus is the exception, because many
// layouts need Shift to type a plus; Ctrl+equal zooms in as well, for the same key pressed without
// it.
TEST(BrowserKeys, MapsPressesToActions) {
    const Case cases[] = {
        {"F5", GDK_KEY_F5, GDK_KEY_F5, none, BrowserKey::reload},
        {"Ctrl+F5", GDK_KEY_F5, GDK_KEY_F5, ctrl, BrowserKey::reload_bypass_cache},
        {"Shift+F5", GDK_KEY_F5, GDK_KEY_F5, GDK_SHIFT_MASK, BrowserKey::reload_bypass_cache},
        {"Alt+F5", GDK_KEY_F5, GDK_KEY_F5, GDK_MOD1_MASK, BrowserKey::none},
        {"Ctrl+R", GDK_KEY_r, GDK_KEY_r, ctrl, BrowserKey::reload},
        {"Ctrl+R with Num Lock", GDK_KEY_r, GDK_KEY_r, ctrl_numlock, BrowserKey::reload},
        {"Ctrl+Shift+R", GDK_KEY_R, GDK_KEY_R, ctrl_shift, BrowserKey::reload_bypass_cache},
        {"Ctrl+R under Caps Lock", GDK_KEY_R, GDK_KEY_R, ctrl, BrowserKey::reload},
        {"Ctrl+R on a Cyrillic layout", GDK_KEY_Cyrillic_ka, GDK_KEY_r, ctrl, BrowserKey::reload},
        {"Ctrl+Alt+R", GDK_KEY_r, GDK_KEY_r, ctrl_alt, BrowserKey::none},
        {"R alone", GDK_KEY_r, GDK_KEY_r, none, BrowserKey::none},
        {"Escape", GDK_KEY_Escape, GDK_KEY_Escape, none, BrowserKey::stop},
        {"Ctrl+Escape", GDK_KEY_Escape, GDK_KEY_Escape, ctrl, BrowserKey::none},
        {"Ctrl+plus with Shift", GDK_KEY_plus, GDK_KEY_plus, ctrl_shift, BrowserKey::zoom_in},
        {"Ctrl+equal", GDK_KEY_equal, GDK_KEY_equal, ctrl, BrowserKey::zoom_in},
        {"Ctrl+keypad plus", GDK_KEY_KP_Add, GDK_KEY_KP_Add, ctrl, BrowserKey::zoom_in},
        {"Ctrl+minus", GDK_KEY_minus, GDK_KEY_minus, ctrl, BrowserKey::zoom_out},
        {"Ctrl+keypad minus", GDK_KEY_KP_Subtract, GDK_KEY_KP_Subtract, ctrl, BrowserKey::zoom_out},
        {"Ctrl+0", GDK_KEY_0, GDK_KEY_0, ctrl, BrowserKey::zoom_reset},
        {"Ctrl+keypad 0", GDK_KEY_KP_0, GDK_KEY_KP_0, ctrl, BrowserKey::zoom_reset},
        {"Ctrl+F", GDK_KEY_f, GDK_KEY_f, ctrl, BrowserKey::find},
        {"Ctrl+F on a Cyrillic layout", GDK_KEY_Cyrillic_a, GDK_KEY_f, ctrl, BrowserKey::find},
        {"Ctrl+Shift+F", GDK_KEY_F, GDK_KEY_F, ctrl_shift, BrowserKey::none},
        {"Ctrl+P", GDK_KEY_p, GDK_KEY_p, ctrl, BrowserKey::print},
        {"Ctrl+comma stays the menu's", GDK_KEY_comma, GDK_KEY_comma, ctrl, BrowserKey::none},
        {"Ctrl+question stays the menu's", GDK_KEY_question, GDK_KEY_question, ctrl_shift,
         BrowserKey::none},
        {"the keyboard's Back key", GDK_KEY_Back, GDK_KEY_Back, none, BrowserKey::back},
        {"F11", GDK_KEY_F11, GDK_KEY_F11, none, BrowserKey::fullscreen},
        {"Shift+F11", GDK_KEY_F11, GDK_KEY_F11, GDK_SHIFT_MASK, BrowserKey::none},
        {"Ctrl+Q", GDK_KEY_q, GDK_KEY_q, ctrl, BrowserKey::close},
        {"Ctrl+W on a Cyrillic layout", GDK_KEY_Cyrillic_tse, GDK_KEY_w, ctrl, BrowserKey::close},
        {"Ctrl+Shift+W", GDK_KEY_W, GDK_KEY_W, ctrl_shift, BrowserKey::none},
        {"F12 outside development mode", GDK_KEY_F12, GDK_KEY_F12, none, BrowserKey::none},
        {"F12 in development mode", GDK_KEY_F12, GDK_KEY_F12, none, BrowserKey::inspector, true},
        {"Ctrl+Shift+I outside development mode", GDK_KEY_I, GDK_KEY_I, ctrl_shift,
         BrowserKey::none},
        {"Ctrl+Shift+I in development mode", GDK_KEY_I, GDK_KEY_I, ctrl_shift,
         BrowserKey::inspector, true},
        {"Ctrl+I in development mode", GDK_KEY_i, GDK_KEY_i, ctrl, BrowserKey::none, true},
    };
    // EXPECT_EQ carries on after a mismatch, so one run reports every failing row, each named by
    // its what text.
    for (const auto& c : cases)
        EXPECT_EQ(browser_key(c.keyval, c.latin, c.state, c.dev), c.expected) << c.what;
}

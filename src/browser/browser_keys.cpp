/*
 * Turns a key press into a browser action without touching any window or page. browser_key() tries
 * F5, then keys that work without Control, then zoom, then Control with a letter. Whatever matches
 * nothing gives none, which leaves the key to the caller.
 */
#include "browser/browser_keys.hpp"

namespace tovrin::browser {

namespace {

// Printable ASCII, from space to tilde.
bool is_ascii(guint keyval) {
    return keyval >= 0x20 && keyval < 0x7f;
}

// Zoom keys ignore Shift: "+" needs it on most layouts.
BrowserKey zoom_key(guint keyval) {
    switch (keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
        return BrowserKey::zoom_in;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
        return BrowserKey::zoom_out;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    // The keypad's 0 sends Insert while Num Lock is off.
    case GDK_KEY_KP_Insert:
        return BrowserKey::zoom_reset;
    default:
        return BrowserKey::none;
    }
}

// Keys without Control: function keys and the keyboard's own history keys. (Alt+Left and
// Alt+Right never come back from the engine, which takes them for scrolling; the page's
// history script reports them.)
BrowserKey plain_key(guint keyval, GdkModifierType mods, bool dev) {
    switch (keyval) {
    case GDK_KEY_Escape:
        return mods == 0 ? BrowserKey::stop : BrowserKey::none;
    case GDK_KEY_F11:
        return mods == 0 ? BrowserKey::fullscreen : BrowserKey::none;
    case GDK_KEY_F12:
        return mods == 0 && dev ? BrowserKey::inspector : BrowserKey::none;
    case GDK_KEY_Back:
        return mods == 0 ? BrowserKey::back : BrowserKey::none;
    case GDK_KEY_Forward:
        return mods == 0 ? BrowserKey::forward : BrowserKey::none;
    default:
        return BrowserKey::none;
    }
}

} // namespace

BrowserKey browser_key(guint keyval, guint latin_keyval, GdkModifierType state, bool dev) {
    // Caps Lock, Num Lock and mouse button bits are dropped, so the exact comparisons below still
    // match while a lock is on.
    const auto mods = static_cast<GdkModifierType>(
        state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK));
    const bool shift = mods & GDK_SHIFT_MASK;
    if (keyval == GDK_KEY_F5) {
        if (mods == 0)
            return BrowserKey::reload;
        if (mods == GDK_CONTROL_MASK || mods == GDK_SHIFT_MASK)
            return BrowserKey::reload_bypass_cache;
        return BrowserKey::none;
    }
    if (auto key = plain_key(keyval, mods, dev); key != BrowserKey::none)
        return key;
    // Control must be held and Shift may be; Alt or Super with it rules the key out, so Ctrl+Alt+R
    // gives none.
    if ((mods & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK)
        return BrowserKey::none;
    // An ASCII key keeps the active layout's meaning; any other falls back to the first layout.
    // With a Russian layout over a US one, the R key gives a Cyrillic letter, so r is used.
    // Lowering the case lets Shift+R match r too, with Shift judged separately.
    const guint key = gdk_keyval_to_lower(is_ascii(keyval) ? keyval : latin_keyval);
    if (auto zoom = zoom_key(key); zoom != BrowserKey::none)
        return zoom;
    // Keypad keys are not ASCII, so the first try looked at their first-layout value; this one
    // tries the key as it was pressed.
    if (auto zoom = zoom_key(keyval); zoom != BrowserKey::none)
        return zoom;
    switch (key) {
    case GDK_KEY_r:
        return shift ? BrowserKey::reload_bypass_cache : BrowserKey::reload;
    case GDK_KEY_f:
        return shift ? BrowserKey::none : BrowserKey::find;
    case GDK_KEY_p:
        return shift ? BrowserKey::none : BrowserKey::print;
    case GDK_KEY_q:
    case GDK_KEY_w:
        return shift ? BrowserKey::none : BrowserKey::close;
    case GDK_KEY_i:
        return shift && dev ? BrowserKey::inspector : BrowserKey::none;
    default:
        return BrowserKey::none;
    }
}

} // namespace tovrin::browser

#pragma once
#include "core/g_ref.hpp"
#include "desktop/signal_connection.hpp"
#include "desktop/source_handle.hpp"

// The desktop's light or dark style: the settings portal's `color-scheme`, else GNOME's
// GSettings key, applied as GTK's dark variant (which the page's `prefers-color-scheme`
// follows) and followed while the app runs.
#include <functional>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <optional>
#include <string_view>

namespace tovrin::desktop {

enum class ColorScheme { no_preference, prefer_dark, prefer_light };

// The portal's `org.freedesktop.appearance color-scheme` value, however many variants
// wrap it (older portals answer Read with two); nullopt for anything but a uint32.
std::optional<ColorScheme> portal_color_scheme(GVariant* value);
// GSettings' `org.gnome.desktop.interface color-scheme` nick.
ColorScheme gsettings_color_scheme(std::string_view nick);
// Whether GTK should take its dark variant; no preference leaves what it had at start.
bool prefers_dark(ColorScheme scheme, bool at_start);

// Follows the desktop's style from construction until destruction. The portal is asked
// without waiting; `known` runs once, when the style at start is applied or, with a
// portal slow to answer, after `known_wait_ms` (its answer then applies when it comes),
// so that a window shown from it neither waits on the portal nor flashes light on a dark
// desktop.
class ColorSchemeFollower {
public:
    static constexpr guint known_wait_ms = 200;

    ColorSchemeFollower(GtkSettings* settings, std::function<void()> known);
    ~ColorSchemeFollower();
    ColorSchemeFollower(const ColorSchemeFollower&) = delete;
    ColorSchemeFollower& operator=(const ColorSchemeFollower&) = delete;

private:
    void ask_portal();
    static void on_portal_read(GObject* bus, GAsyncResult* result, gpointer self);
    void stop_portal(const char* why);
    void follow_gsettings();
    void apply(ColorScheme scheme);
    void tell_known();
    gboolean on_wait_over();
    static void on_portal_changed(GDBusConnection*, const char*, const char*, const char*,
                                  const char*, GVariant* parameters, gpointer self);
    void on_gsettings_changed(GSettings* gsettings, const char* key);

    Ref<GtkSettings> settings_;
    bool dark_at_start_ = false;
    std::function<void()> known_;
    SourceHandle wait_;
    Ref<GCancellable> reading_;
    Ref<GDBusConnection> bus_;
    guint subscription_ = 0;
    Ref<GSettings> gsettings_;
    SignalConnection gsettings_changed_;
};

} // namespace tovrin::desktop

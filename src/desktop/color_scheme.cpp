/*
 * Turns the desktop's style into a ColorScheme and writes it to GTK's dark property. The
 * constructor records the property's starting value, then subscribes to the portal and asks it for
 * the current style. Its answer and its change signals go through apply(); if there is no bus or
 * no usable answer, follow_gsettings() takes over as the source. Whichever path comes first, the
 * answer, a signal, the fallback or the timeout, ends in tell_known(), which runs the caller's
 * callback once. The callbacks get a plain `this`, so the destructor has to cut them off.
 */
#include "desktop/color_scheme.hpp"

#include "core/log.hpp"

#include <utility>

namespace tovrin::desktop {

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* scheme_key = "color-scheme";
constexpr const char* gnome_interface = "org.gnome.desktop.interface";
constexpr const char* dark_property = "gtk-application-prefer-dark-theme";
// The window does not wait on the answer, so a portal the bus still has to start gets
// D-Bus's own time to give it.
constexpr int portal_timeout_ms = -1;

} // namespace

std::optional<ColorScheme> portal_color_scheme(GVariant* value) {
    // A reference of its own, so the loop can release one wrapper after another while the caller
    // keeps its value.
    g_autoptr(GVariant) inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        // The child is taken before the wrapper is released, since it may live in the wrapper's
        // data. A uint32 1 inside two variants takes two passes and gives prefer_dark.
        GVariant* next = g_variant_get_variant(inner);
        g_clear_pointer(&inner, g_variant_unref);
        inner = next;
    }
    if (!g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32))
        return std::nullopt;
    switch (g_variant_get_uint32(inner)) {
    case 1:
        return ColorScheme::prefer_dark;
    case 2:
        return ColorScheme::prefer_light;
    // 0 and numbers outside the known range, such as 7, count as no preference, not as a failed
    // read: nullopt would send on_portal_read to GSettings.
    default:
        return ColorScheme::no_preference;
    }
}

ColorScheme gsettings_color_scheme(std::string_view nick) {
    if (nick == "prefer-dark")
        return ColorScheme::prefer_dark;
    if (nick == "prefer-light")
        return ColorScheme::prefer_light;
    return ColorScheme::no_preference;
}

bool prefers_dark(ColorScheme scheme, bool at_start) {
    switch (scheme) {
    case ColorScheme::prefer_dark:
        return true;
    case ColorScheme::prefer_light:
        return false;
    case ColorScheme::no_preference:
        break;
    }
    return at_start;
}

ColorSchemeFollower::ColorSchemeFollower(GtkSettings* settings, std::function<void()> known)
    : settings_(GTK_SETTINGS(g_object_ref(settings))), known_(std::move(known)) {
    // A gboolean, not a bool: g_object_get writes a whole int through the pointer.
    gboolean dark = FALSE;
    g_object_get(settings_.get(), dark_property, &dark, nullptr);
    dark_at_start_ = dark;
    ask_portal();
}

ColorSchemeFollower::~ColorSchemeFollower() {
    // The cancelled call still reports to on_portal_read, which sees the cancellation and returns
    // before it touches the follower.
    if (reading_)
        g_cancellable_cancel(reading_.get());
    if (subscription_)
        g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

// Subscribes before reading, so that no change falls between the two.
void ColorSchemeFollower::ask_portal() {
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus_) {
        // The style is applied before the callback runs, so a window shown from it starts in the
        // right variant.
        follow_gsettings();
        tell_known();
        return;
    }
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_.get(), portal_name, settings_interface, "SettingChanged", portal_path, appearance,
        G_DBUS_SIGNAL_FLAGS_NONE, on_portal_changed, this, nullptr);
    reading_.reset(g_cancellable_new());
    g_dbus_connection_call(bus_.get(), portal_name, portal_path, settings_interface, "Read",
                           g_variant_new("(ss)", appearance, scheme_key), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, portal_timeout_ms, reading_.get(),
                           on_portal_read, this);
    wait_ = SourceHandle(g_timeout_add(
        known_wait_ms, detail::Trampoline<&ColorSchemeFollower::on_wait_over>::call, this));
}

// Cancelled only by the destructor: `self` is gone then.
void ColorSchemeFollower::on_portal_read(GObject* bus, GAsyncResult* result, gpointer self) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    auto* follower = static_cast<ColorSchemeFollower*>(self);
    // The call is over: the destructor must find nothing left to cancel.
    follower->reading_.reset();
    std::optional<ColorScheme> scheme;
    if (reply) {
        g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
        scheme = portal_color_scheme(value);
    }
    // Covers both a failed call, where `error` is set, and an answer that holds no uint32, where
    // it is null.
    if (!scheme) {
        follower->stop_portal(error ? error->message : "not a number");
        return;
    }
    follower->apply(*scheme);
    follower->tell_known();
}

void ColorSchemeFollower::stop_portal(const char* why) {
    log::info(std::string("no color scheme from the settings portal: ") + why);
    g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    // Zero tells the destructor that there is nothing to unsubscribe, as `bus_` is about to become
    // null.
    subscription_ = 0;
    bus_.reset();
    follow_gsettings();
    tell_known();
}

void ColorSchemeFollower::tell_known() {
    wait_.remove();
    // `known_` is emptied before the call, so later calls find nothing to run: with an answer
    // after 500 ms the timeout has already told at 200 ms, and the answer just changes the style.
    if (auto known = std::exchange(known_, nullptr))
        known();
}

gboolean ColorSchemeFollower::on_wait_over() {
    // Returning G_SOURCE_REMOVE makes GLib drop the source itself, so the handle lets go of it
    // before tell_known() gets to `wait_.remove()`.
    wait_.forget();
    log::info("the settings portal is slow to answer; the window shows meanwhile");
    tell_known();
    return G_SOURCE_REMOVE;
}

void ColorSchemeFollower::follow_gsettings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return;
    // g_settings_new aborts the process when the schema is not installed, and so does reading a
    // key it lacks; both are checked first. Without them the GTK property stays as it is.
    g_autoptr(GSettingsSchema) schema =
        g_settings_schema_source_lookup(source, gnome_interface, TRUE);
    if (!schema || !g_settings_schema_has_key(schema, scheme_key))
        return;
    gsettings_.reset(g_settings_new(gnome_interface));
    gsettings_changed_ = connect<&ColorSchemeFollower::on_gsettings_changed>(
        gsettings_.get(), "changed::color-scheme", this);
    // Applies the current value, since the signal tells of later changes only. The read must also
    // follow the connect: GSettings promises "changed" only for a key read while a handler was
    // connected.
    on_gsettings_changed(gsettings_.get(), scheme_key);
}

void ColorSchemeFollower::apply(ColorScheme scheme) {
    const gboolean dark = prefers_dark(scheme, dark_at_start_);
    gboolean now = FALSE;
    g_object_get(settings_.get(), dark_property, &now, nullptr);
    // Setting a property notifies its watchers even when the value is the same, so an unchanged
    // style is not written.
    if (now != dark)
        g_object_set(settings_.get(), dark_property, dark, nullptr);
}

void ColorSchemeFollower::on_portal_changed(GDBusConnection*, const char*, const char*, const char*,
                                            const char*, GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
        return;
    const char* name = nullptr;
    const char* key = nullptr;
    g_autoptr(GVariant) value = nullptr;
    // `name` and `key` point into `parameters` and are not freed; `value` is a new reference. The
    // type check above matters because g_variant_get needs a matching format.
    g_variant_get(parameters, "(&s&sv)", &name, &key, &value);
    if (g_strcmp0(name, appearance) != 0 || g_strcmp0(key, scheme_key) != 0)
        return;
    auto* follower = static_cast<ColorSchemeFollower*>(self);
    if (auto scheme = portal_color_scheme(value)) {
        follower->apply(*scheme);
        // A change may arrive before the answer to Read; the style is known then too, so the wait
        // can end.
        follower->tell_known();
    }
}

void ColorSchemeFollower::on_gsettings_changed(GSettings* gsettings, const char* key) {
    g_autofree char* nick = g_settings_get_string(gsettings, key);
    apply(gsettings_color_scheme(nick));
}

} // namespace tovrin::desktop

#include "desktop/color_scheme.hpp"

#include "core/log.hpp"

namespace tovrin::desktop {

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* scheme_key = "color-scheme";
constexpr const char* gnome_interface = "org.gnome.desktop.interface";
constexpr const char* dark_property = "gtk-application-prefer-dark-theme";
// A portal the bus still has to start answers within this; past it the app starts on
// GSettings rather than keep its window waiting.
constexpr int portal_timeout_ms = 2000;

} // namespace

std::optional<ColorScheme> portal_color_scheme(GVariant* value) {
    g_autoptr(GVariant) inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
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

ColorSchemeFollower::ColorSchemeFollower(GtkSettings* settings)
    : settings_(GTK_SETTINGS(g_object_ref(settings))) {
    gboolean dark = FALSE;
    g_object_get(settings_.get(), dark_property, &dark, nullptr);
    dark_at_start_ = dark;
    if (!follow_portal())
        follow_gsettings();
}

ColorSchemeFollower::~ColorSchemeFollower() {
    if (subscription_)
        g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

// Subscribes before reading, so that no change falls between the two.
bool ColorSchemeFollower::follow_portal() {
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus_)
        return false;
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_.get(), portal_name, settings_interface, "SettingChanged", portal_path, appearance,
        G_DBUS_SIGNAL_FLAGS_NONE, on_portal_changed, this, nullptr);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus_.get(), portal_name, portal_path, settings_interface, "Read",
        g_variant_new("(ss)", appearance, scheme_key), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, portal_timeout_ms, nullptr, &error);
    std::optional<ColorScheme> scheme;
    if (reply) {
        g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
        scheme = portal_color_scheme(value);
    }
    if (!scheme) {
        log::info(std::string("no color scheme from the settings portal: ") +
                  (error ? error->message : "not a number"));
        g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
        subscription_ = 0;
        bus_.reset();
        return false;
    }
    apply(*scheme);
    return true;
}

void ColorSchemeFollower::follow_gsettings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return;
    g_autoptr(GSettingsSchema) schema =
        g_settings_schema_source_lookup(source, gnome_interface, TRUE);
    if (!schema || !g_settings_schema_has_key(schema, scheme_key))
        return;
    gsettings_.reset(g_settings_new(gnome_interface));
    gsettings_changed_ = connect<&ColorSchemeFollower::on_gsettings_changed>(
        gsettings_.get(), "changed::color-scheme", this);
    on_gsettings_changed(gsettings_.get(), scheme_key);
}

void ColorSchemeFollower::apply(ColorScheme scheme) {
    const gboolean dark = prefers_dark(scheme, dark_at_start_);
    gboolean now = FALSE;
    g_object_get(settings_.get(), dark_property, &now, nullptr);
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
    g_variant_get(parameters, "(&s&sv)", &name, &key, &value);
    if (g_strcmp0(name, appearance) != 0 || g_strcmp0(key, scheme_key) != 0)
        return;
    if (auto scheme = portal_color_scheme(value))
        static_cast<ColorSchemeFollower*>(self)->apply(*scheme);
}

void ColorSchemeFollower::on_gsettings_changed(GSettings* gsettings, const char* key) {
    g_autofree char* nick = g_settings_get_string(gsettings, key);
    apply(gsettings_color_scheme(nick));
}

} // namespace tovrin::desktop

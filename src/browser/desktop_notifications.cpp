/*
 * Takes page notifications over from WebKit and sends the permitted ones to the desktop as
 * GNotifications of the application. The id sent with a notification is also its key in the map of
 * shown ones, so a click, which comes back as an application action carrying that id, finds the
 * WebKit object and is reported to the page. An entry and its desktop notification go together,
 * whether the page closes it, the window is destroyed or this object ends.
 */
#include "browser/desktop_notifications.hpp"

#include "core/config.hpp"
#include "core/log.hpp"
#include "permission/asking.hpp"

namespace tovrin::browser {

namespace {

// An action of the application: the desktop activates it with the notification's id.
constexpr const char* clicked_action = "page-notification-clicked";

// Built from WebKit's own number, so showing and closing arrive at the same key: notification 7 is
// "page-7" both times.
std::string id_of(WebKitNotification* notification) {
    return "page-" + std::to_string(webkit_notification_get_id(notification));
}

} // namespace

DesktopNotifications::DesktopNotifications(GtkWindow* window, WebKitWebView* view,
                                           const permission::Store& store)
    : window_(window), view_(view), app_(G_APPLICATION(gtk_window_get_application(window))),
      store_(store), clicked_(g_simple_action_new(clicked_action, G_VARIANT_TYPE_STRING)),
      activate_(
          desktop::connect<&DesktopNotifications::on_clicked>(clicked_.get(), "activate", this)),
      show_(desktop::connect<&DesktopNotifications::on_show>(view, "show-notification", this)),
      destroy_(
          desktop::connect<&DesktopNotifications::on_window_destroyed>(window, "destroy", this)) {
    // The action map takes its own reference, so the destructor has to remove the action by name;
    // releasing clicked_ alone would leave it registered.
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(clicked_.get()));
}

DesktopNotifications::~DesktopNotifications() {
    withdraw_all();
    g_action_map_remove_action(G_ACTION_MAP(app_), clicked_action);
}

// The answer may have been taken back in the panel since the page loaded.
bool DesktopNotifications::allowed() const {
    // Null before the first load; the empty string then stands in for the address.
    const char* uri = webkit_web_view_get_uri(view_);
    auto origin = permission::asking_origin(uri ? uri : "");
    // No stored answer counts as a refusal.
    return origin && store_.answer(*origin, permission::Kind::notifications).value_or(false);
}

gboolean DesktopNotifications::on_show(WebKitWebView*, WebKitNotification* notification) {
    show(notification);
    // TRUE even for a dropped notification: after FALSE WebKit's default handler would show it.
    return TRUE;
}

void DesktopNotifications::show(WebKitNotification* notification) {
    if (!allowed())
        return log::info("a page notification without permission was dropped");
    // Without a session bus there is no one to show it.
    if (!g_application_get_dbus_connection(app_))
        return log::info("no session bus: a page notification was not shown");
    const std::string id = id_of(notification);
    g_autoptr(GNotification) n = g_notification_new(webkit_notification_get_title(notification));
    if (const char* body = webkit_notification_get_body(notification); body && *body)
        g_notification_set_body(n, body);
    const std::string app_id(config::identifier);
    g_autoptr(GIcon) icon = g_themed_icon_new(app_id.c_str());
    g_notification_set_icon(n, icon);
    const std::string action = std::string("app.") + clicked_action;
    // The "s" must match the string type the action was created with; the id is what on_clicked
    // receives.
    g_notification_set_default_action_and_target(n, action.c_str(), "s", id.c_str());
    g_application_send_notification(app_, id.c_str(), n);
    // Sending under a known id replaces the desktop's copy, so the existing entry, with its
    // reference and its "closed" handler, stays.
    if (!shown_.contains(id))
        shown_[id] = {
            Ref<WebKitNotification>(WEBKIT_NOTIFICATION(g_object_ref(notification))),
            desktop::connect<&DesktopNotifications::on_closed>(notification, "closed", this)};
    log::info("a page notification was sent to the desktop");
}

void DesktopNotifications::on_closed(WebKitNotification* notification) {
    withdraw(id_of(notification));
}

void DesktopNotifications::on_clicked(GSimpleAction*, GVariant* target) {
    // The window comes forward even when the id is no longer in the map.
    gtk_window_present(window_);
    auto found = shown_.find(g_variant_get_string(target, nullptr));
    if (found != shown_.end())
        webkit_notification_clicked(found->second.notification.get());
}

void DesktopNotifications::withdraw(const std::string& id) {
    auto found = shown_.find(id);
    if (found == shown_.end())
        return;
    // Before the erase: `id` may be the map's own key.
    g_application_withdraw_notification(app_, id.c_str());
    shown_.erase(found);
}

void DesktopNotifications::withdraw_all() {
    // Takes the first entry anew on each turn, because withdraw erases it and invalidates its
    // iterator.
    while (!shown_.empty())
        withdraw(shown_.begin()->first);
}

void DesktopNotifications::on_window_destroyed(GtkWidget*) {
    withdraw_all();
}

} // namespace tovrin::browser

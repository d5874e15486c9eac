#pragma once
// The page's notifications on the desktop, through GNotification: the session's
// notification service (the portal inside a sandbox), with the app's name and icon.
// Clicking one presents the window and tells the page; closing the window withdraws them.
#include "core/g_ref.hpp"
#include "desktop/signal_connection.hpp"
#include "permission/store.hpp"

#include <map>
#include <string>
#include <webkit2/webkit2.h>

namespace tovrin::browser {

class DesktopNotifications {
public:
    // `window` belongs to a GtkApplication; `store` outlives this.
    DesktopNotifications(GtkWindow* window, WebKitWebView* view, const permission::Store& store);
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;
    ~DesktopNotifications();

private:
    struct Shown {
        Ref<WebKitNotification> notification;
        desktop::SignalConnection closed;
    };

    gboolean on_show(WebKitWebView*, WebKitNotification* notification);
    void on_closed(WebKitNotification* notification);
    void on_clicked(GSimpleAction*, GVariant* target);
    void on_window_destroyed(GtkWidget*);

    bool allowed() const;
    void show(WebKitNotification* notification);
    void withdraw(const std::string& id);
    void withdraw_all();

    GtkWindow* window_;
    WebKitWebView* view_;
    GApplication* app_;
    const permission::Store& store_;
    Ref<GSimpleAction> clicked_;
    std::map<std::string, Shown> shown_; // by GNotification id
    desktop::SignalConnection activate_, show_, destroy_;
};

} // namespace tovrin::browser

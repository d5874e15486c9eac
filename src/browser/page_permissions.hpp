#pragma once
// The engine's permission requests: answered from the remembered answers, else asked in
// a bar above the page, one at a time. The page's queries (navigator.permissions) read
// the same answers.
#include "browser/alert_bar.hpp"
#include "core/g_ref.hpp"
#include "desktop/signal_connection.hpp"
#include "permission/store.hpp"

#include <deque>
#include <string>
#include <webkit2/webkit2.h>

namespace tovrin::browser {

class PagePermissions {
public:
    // `store` outlives it.
    PagePermissions(WebKitWebView* view, permission::Store& store);
    PagePermissions(const PagePermissions&) = delete;
    PagePermissions& operator=(const PagePermissions&) = delete;

    GtkWidget* bar() const { return bar_.widget(); }

private:
    // A request waiting for its answer; one dropped unanswered is denied.
    class HeldRequest {
    public:
        explicit HeldRequest(WebKitPermissionRequest* request);
        HeldRequest(HeldRequest&&) = default;
        HeldRequest& operator=(HeldRequest&&) = delete;
        ~HeldRequest();
        void settle(bool allowed);

    private:
        Ref<WebKitPermissionRequest> request_;
    };

    struct Pending {
        HeldRequest request;
        std::string origin;
        permission::Kind kind;
    };

    gboolean on_request(WebKitWebView*, WebKitPermissionRequest* request);
    gboolean on_query(WebKitWebView*, WebKitPermissionStateQuery* query);
    void on_load_changed(WebKitWebView*, WebKitLoadEvent event);

    void decide(WebKitPermissionRequest* request);
    void ask_next();
    void answer(bool allowed, bool remember);
    void refuse_all_pending();

    WebKitWebView* view_;
    permission::Store& store_;
    AlertBar bar_;
    std::deque<Pending> queue_; // the front one is in the bar
    desktop::SignalConnection request_, load_, query_;
};

// Tells each new web process of `web` the remembered notification answers, so that the
// page reads them from its first script. Before the first view loads; `store` outlives it.
void share_notification_answers(WebKitWebContext* web, const permission::Store& store);

} // namespace tovrin::browser

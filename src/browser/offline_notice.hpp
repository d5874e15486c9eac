#pragma once
#include "core/g_ref.hpp"
#include "desktop/signal_connection.hpp"
#include "desktop/source_handle.hpp"

#include <array>
#include <gio/gio.h>
#include <glib.h>
#include <optional>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace tovrin::browser {

// Where the notice stands: a host of the app's scheme that may call no command.
inline constexpr std::string_view offline_notice_base = "tovrin://offline/";

inline constexpr std::string_view proxy_refused_text =
    "Прокси-сервер не пропускает соединение с Tovrin.";
inline constexpr std::string_view proxy_unreachable_text =
    "Не удалось подключиться к прокси-серверу.";

// The proxy's refusal with its status: "... (HTTP 407 Proxy Authentication Required)".
std::string proxy_refused_reason(unsigned status);

// The line the notice gives for a failed main-document load, or nothing when the failure
// is no trouble of the network: a cancelled load, a refused or ignored navigation.
// `status` is the main document's HTTP status if one came (a proxy's answer to CONNECT
// arrives as one); `proxied`, whether the desktop's settings send the page to a proxy.
std::optional<std::string> offline_reason(const GError* error, unsigned status = 0,
                                          bool proxied = false);

// The notice's page: its reason, and a button to the start URL.
std::string offline_page(std::string_view reason, std::string_view start_url);

// Shows the notice in place of a service page that failed to load, and tries the start
// URL again every few seconds and when the network comes back. The notice stands in for
// the start URL, so a reload of it tries the service again too. A proxy that asks for
// credentials gets those of the desktop's settings, once per load. Its retries end with
// the view.
class OfflineNotice {
public:
    static constexpr guint retry_seconds = 5;

    OfflineNotice(WebKitWebView* view, std::string start_url);
    OfflineNotice(const OfflineNotice&) = delete;
    OfflineNotice& operator=(const OfflineNotice&) = delete;
    ~OfflineNotice();

private:
    gboolean on_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error);
    gboolean on_tls_failed(WebKitWebView*, const char* uri, GTlsCertificate*, GTlsCertificateFlags);
    gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type);
    gboolean on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request);
    void on_changed(WebKitWebView*, WebKitLoadEvent event);
    void on_destroy(GtkWidget*);
    void on_network(GNetworkMonitor*, gboolean available);
    gboolean on_retry();

    void show(const std::string& reason, const std::string& log_line);
    void refuse(WebKitAuthenticationRequest* request);
    void retry();
    void stop_retrying();

    WebKitWebView* view_; // null once the view is destroyed
    std::string start_url_;
    std::string shown_reason_;
    bool showing_ = false;
    bool awaiting_commit_ = false;
    unsigned main_status_ = 0;           // of the load under way
    bool proxy_answered_ = false;        // credentials given to the proxy in this load
    std::optional<std::string> refused_; // why the load about to fail was cancelled
    desktop::SourceHandle retry_timer_;
    Ref<GCancellable> lookups_; // the proxy lookups under way, cancelled with the notice
    std::array<desktop::SignalConnection, 7> signals_;
};

} // namespace tovrin::browser

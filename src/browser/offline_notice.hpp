#pragma once
#include <glib.h>
#include <optional>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace tovrin::shell {

// Where the notice stands: a host of the app's scheme that may call no command.
inline constexpr std::string_view offline_notice_base = "tovrin://offline/";

// The line the notice gives for a failed main-document load, or nothing when the failure
// is no trouble of the network: a cancelled load, a refused or ignored navigation.
std::optional<std::string> offline_reason(const GError* error);

// The notice's page: its reason, and a button to the start URL.
std::string offline_page(std::string_view reason, std::string_view start_url);

// Shows the notice in place of a service page that failed to load, and tries the start
// URL again every few seconds and when the network comes back. The notice stands in for
// the start URL, so a reload of it tries the service again too. Lives as long as the view.
class OfflineNotice {
public:
    static constexpr guint retry_seconds = 5;

    OfflineNotice(WebKitWebView* view, std::string start_url);
    OfflineNotice(const OfflineNotice&) = delete;
    OfflineNotice& operator=(const OfflineNotice&) = delete;
    ~OfflineNotice();

private:
    static gboolean on_failed(WebKitWebView*, WebKitLoadEvent, const char*, GError*, gpointer);
    static gboolean on_tls_failed(WebKitWebView*, const char*, GTlsCertificate*,
                                  GTlsCertificateFlags, gpointer);
    static void on_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
    static void on_network(GNetworkMonitor*, gboolean available, gpointer);
    static gboolean on_retry(gpointer);

    void show(const std::string& reason);
    void retry();
    void stop_retrying();

    WebKitWebView* view_;
    std::string start_url_;
    std::string shown_reason_;
    bool showing_ = false;
    bool awaiting_commit_ = false;
    guint retry_timer_ = 0;
    gulong network_handler_ = 0;
};

} // namespace tovrin::shell

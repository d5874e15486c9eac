#pragma once
#include "browser/alert_bar.hpp"
#include "desktop/signal_connection.hpp"
#include "desktop/source_handle.hpp"
#include "navigation/reload_policy.hpp"

#include <string>
#include <webkit2/webkit2.h>

namespace tovrin::browser {

// Brings the page back when its web process ends (at once the first time, from the bar
// when it ends again soon after), and offers to end a web process that stopped answering.
// Lives as long as the view.
class PageRecovery {
public:
    // WebKit's own unresponsiveness report must last this long before the bar shows.
    static constexpr guint hung_seconds = 5;

    PageRecovery(WebKitWebView* view, std::string start_url);
    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;
    ~PageRecovery();

    GtkWidget* bar() const { return bar_.widget(); }

private:
    void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason);
    void on_responsive(GObject*, GParamSpec*);
    gboolean on_hung_timer();

    void hide_bar();
    void reload();
    void show_crashed();
    void show_hung();
    void watch_hung();
    void stop_hung_timer();

    WebKitWebView* view_;
    std::string start_url_;
    AlertBar bar_;
    navigation::ReloadPolicy policy_;
    desktop::SourceHandle hung_timer_;
    bool ending_hung_ = false;
    bool hung_shown_ = false;
    desktop::SignalConnection terminated_, responsive_;
};

} // namespace tovrin::browser

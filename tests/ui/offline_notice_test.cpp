/*
 * Checks how a failed load becomes a sentence for the user, how that sentence is put into a page,
 * and how the notice behaves in a live view. offline_reason maps a GError, with an optional HTTP
 * status and proxy flag, to a text or to nothing, and nothing means no notice. The last test loads
 * an address that refuses connections and watches the loads that WebKit starts.
 */
#include "browser/offline_notice.hpp"
#include "main_loop.hpp"

#include <chrono>
#include <functional>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace tovrin::browser;
using namespace std::chrono_literals;

// Known errors get a fixed sentence that leaves out the library's message, while the general
// transport error appends it, as in "…страницу: Broken". Cancelled loads, policy interruptions and
// the guard's own refusals give nullopt, since nothing went wrong with the connection.
TEST(OfflineNotice, WhichFailuresShowTheNotice) {
    struct Case {
        const char* name;
        GQuark domain;
        int code;
        const char* message;
        std::optional<std::string> want;
    } cases[] = {
        {"refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "Connection refused",
         "Сервер отклонил соединение."},
        {"timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Timed out", "Сервер не ответил вовремя."},
        {"no route", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, "No route",
         "Нет подключения к сети."},
        {"DNS", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "Not found",
         "Не удалось найти адрес сервера."},
        {"TLS", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, "Bad certificate",
         "Сертификат сервера не прошёл проверку."},
        {"other transport", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, "Broken",
         "Не удалось загрузить страницу: Broken"},
        {"cancelled by WebKit", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "Cancelled",
         std::nullopt},
        {"cancelled I/O", G_IO_ERROR, G_IO_ERROR_CANCELLED, "Cancelled", std::nullopt},
        {"ignored policy decision", WEBKIT_POLICY_ERROR,
         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, "Interrupted", std::nullopt},
        {"refused by the guard", g_quark_from_static_string("tovrin-guard"), 1, "Handed out",
         std::nullopt},
    };
    for (const auto& c : cases) {
        GError* error = g_error_new_literal(c.domain, c.code, c.message);
        EXPECT_EQ(offline_reason(error), c.want) << c.name;
        // offline_reason only reads the error, so the test still owns it and frees it.
        g_error_free(error);
    }
    // A null error is accepted and gives no reason.
    EXPECT_EQ(offline_reason(nullptr), std::nullopt);
}

// Through a proxy: its refusal of the tunnel comes as the document's status, which WebKit
// cannot show; a failure to connect is the proxy's.
TEST(OfflineNotice, ProxyFailuresNameTheProxy) {
    struct Case {
        const char* name;
        GQuark domain;
        int code;
        // 0 where the failure came before any HTTP response.
        unsigned status;
        bool proxied;
        std::optional<std::string> want;
    } cases[] = {
        {"tunnel refused", WEBKIT_POLICY_ERROR,
         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, 502, true,
         "Прокси-сервер не пропускает соединение с Tovrin. (HTTP 502 Bad Gateway)"},
        {"tunnel forbidden", WEBKIT_POLICY_ERROR,
         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, 403, true,
         "Прокси-сервер не пропускает соединение с Tovrin. (HTTP 403 Forbidden)"},
        {"a bare error of the service", WEBKIT_POLICY_ERROR,
         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, 503, false,
         "Сервер ответил: HTTP 503 Service Unavailable."},
        {"a download, not a failure", WEBKIT_POLICY_ERROR,
         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, 200, true, std::nullopt},
        {"proxy refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, 0, true,
         "Не удалось подключиться к прокси-серверу."},
        {"proxy silent", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, 0, true,
         "Не удалось подключиться к прокси-серверу."},
        {"proxy name unknown", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, 0, true,
         "Не удалось подключиться к прокси-серверу."},
        {"credentials wanted", G_IO_ERROR, G_IO_ERROR_PROXY_NEED_AUTH, 0, true,
         "Прокси-сервер не пропускает соединение с Tovrin. (HTTP 407 Proxy Authentication "
         "Required)"},
        {"SOCKS refusal", G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, 0, true,
         "Прокси-сервер не пропускает соединение с Tovrin."},
        {"TLS stays TLS", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, 0, true,
         "Сертификат сервера не прошёл проверку."},
        {"cancelled stays quiet", G_IO_ERROR, G_IO_ERROR_CANCELLED, 0, true, std::nullopt},
    };
    for (const auto& c : cases) {
        GError* error = g_error_new_literal(c.domain, c.code, "message");
        EXPECT_EQ(offline_reason(error, c.status, c.proxied), c.want) << c.name;
        g_error_free(error);
    }
}

TEST(OfflineNotice, PageEscapesWhatItShows) {
    // Both arguments hold characters that are special in HTML. The reason ends up in the text and
    // the address inside a quoted href, so the quotes need escaping as well as the angle brackets
    // and ampersands.
    const std::string page = offline_page("a <b> & \"c\"", "http://localhost:3100/?a=1&b=\"2\"");
    EXPECT_NE(page.find("Нет соединения с Tovrin"), std::string::npos);
    EXPECT_NE(page.find("Повторить"), std::string::npos);
    EXPECT_NE(page.find("a &lt;b&gt; &amp; &quot;c&quot;"), std::string::npos);
    EXPECT_NE(page.find("href=\"http://localhost:3100/?a=1&amp;b=&quot;2&quot;\""),
              std::string::npos);
    // The escaped form was found above; this makes sure that the raw tag does not appear anywhere
    // else in the page.
    EXPECT_EQ(page.find("<b>"), std::string::npos);
}

// In a real view: the notice shows for a refused start URL, a reload of it (the browser
// key does a plain reload) asks for the start URL again, and so does the retry timer.
TEST(OfflineNotice, StandsInForTheStartUrl) {
    // Nothing listens there in the test's network namespace.
    const std::string start = "http://127.0.0.1:39/start";
    // An offscreen window realizes the view without putting anything on the screen.
    GtkWidget* window = gtk_offscreen_window_new();
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    // Made before the first load, so that it is already attached when that load fails.
    OfflineNotice notice(view, start);
    std::vector<std::string> started;
    // Records the address of each load as it starts. The vector is passed by pointer, so it has to
    // stay in place for as long as the view can emit the signal.
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_STARTED)
                             static_cast<std::vector<std::string>*>(data)->push_back(
                                 webkit_web_view_get_uri(v));
                     }),
                     &started);
    // The title is null until a document has set one, so it is checked before the comparison. The
    // notice is recognized by the title "Tovrin".
    auto title_is = [view](const char* want) {
        const char* t = webkit_web_view_get_title(view);
        return t && std::string_view(t) == want;
    };

    webkit_web_view_load_uri(view, start.c_str());
    ASSERT_TRUE(spin_until([&] { return title_is("Tovrin"); }, 20s)) << "no notice";
    // The view still reports the start URL while it shows the notice, which is what lets a plain
    // reload ask for the right address.
    EXPECT_EQ(webkit_web_view_get_uri(view), start);

    // Drops the loads recorded so far, so that front() is the first one after the reload.
    started.clear();
    webkit_web_view_reload(view);
    ASSERT_TRUE(spin_until([&] { return !started.empty(); }, 10s));
    EXPECT_EQ(started.front(), start) << "a reload of the notice";

    // From here the test requests no load itself and only lets the main loop run.
    started.clear();
    ASSERT_TRUE(spin_until([&] { return !started.empty(); }, 15s)) << "no retry";
    EXPECT_EQ(started.front(), start) << "the retry";
    // The retries end with the view, though the notice outlives it.
    gtk_widget_destroy(window);
    started.clear();
    // The condition is never true, so this runs the main loop for one second more than a retry
    // period and then gives up. A timer that had survived the view would fire within that time and
    // add an entry.
    spin_until([] { return false; }, std::chrono::seconds(OfflineNotice::retry_seconds + 1));
    EXPECT_TRUE(started.empty());
}

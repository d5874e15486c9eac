/*
 * Checks which load failures bring up the offline notice and how its page is built. offline_reason
 * turns a GError into a sentence for the user, or into nullopt when no notice is due. offline_page
 * then puts such a reason and the address to retry into HTML.
 */
#include "shell/offline_notice.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace tovrin::shell;

TEST(OfflineNotice, WhichFailuresShowTheNotice) {
    struct Case {
        const char* name;
        GQuark domain;
        int code;
        const char* message;
        // nullopt means no notice: cancelled loads, policy decisions and the guard's own refusals
        // are not connection failures.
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
        // GError codes are only meaningful together with their domain, so each case gives both.
        // The error is an owned copy and is freed in every round.
        GError* error = g_error_new_literal(c.domain, c.code, c.message);
        EXPECT_EQ(offline_reason(error), c.want) << c.name;
        g_error_free(error);
    }
    // No error at all gives no notice.
    EXPECT_EQ(offline_reason(nullptr), std::nullopt);
}

TEST(OfflineNotice, PageEscapesWhatItShows) {
    const std::string page = offline_page("a <b> & \"c\"", "http://localhost:3100/?a=1&b=\"2\"");
    EXPECT_NE(page.find("Нет соединения с Tovrin"), std::string::npos);
    EXPECT_NE(page.find("Повторить"), std::string::npos);
    EXPECT_NE(page.find("a &lt;b&gt; &amp; &quot;c&quot;"), std::string::npos);
    // Inside the quoted attribute, a raw quote from the address would end it early, and "&" has to
    // become "&amp;".
    EXPECT_NE(page.find("href=\"http://localhost:3100/?a=1&amp;b=&quot;2&quot;\""),
              std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
}

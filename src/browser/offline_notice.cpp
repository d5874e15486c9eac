/*
 * Replaces a page that failed to load with a local notice and keeps trying the start address until
 * some other page commits. A failure signal is turned into a reason, or ignored when it is a
 * cancellation or a refused navigation, and the reason goes into the notice's HTML. A timer and
 * the network monitor both lead to the same retry. Two flags tell the notice's own commit from
 * that of a page which replaces it, and the latter stops the timer.
 */
#include "browser/offline_notice.hpp"

#include "core/log.hpp"
#include "page/resources.hpp"

#include <gio/gio.h>
#include <memory>

namespace tovrin::shell {

namespace {

constexpr const char* tls_reason = "Сертификат сервера не прошёл проверку.";

std::string escaped(std::string_view text) {
    // The view need not end in a null byte, so its length is passed along. GLib allocates the
    // result, hence g_free as the deleter.
    std::unique_ptr<char, decltype(&g_free)> e(
        g_markup_escape_text(text.data(), static_cast<gssize>(text.size())), g_free);
    return e.get();
}

} // namespace

std::optional<std::string> offline_reason(const GError* error) {
    if (!error)
        return std::nullopt;
    const GQuark domain = error->domain;
    // These failures return nothing, so no notice covers a page the user can still use. The
    // guard's domain is looked up without registering it: if it was never registered the lookup
    // gives 0, which matches no real error.
    if (domain == WEBKIT_POLICY_ERROR || domain == WEBKIT_PLUGIN_ERROR ||
        domain == WEBKIT_DOWNLOAD_ERROR || domain == g_quark_try_string("tovrin-guard") ||
        (domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return std::nullopt;
    if (domain == G_RESOLVER_ERROR)
        return "Не удалось найти адрес сервера.";
    // The same text is used by on_tls_failed, so show sees a repeat whichever signal reports the
    // certificate.
    if (domain == G_TLS_ERROR)
        return tls_reason;
    if (domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CONNECTION_REFUSED:
            return "Сервер отклонил соединение.";
        case G_IO_ERROR_TIMED_OUT:
            return "Сервер не ответил вовремя.";
        case G_IO_ERROR_NETWORK_UNREACHABLE:
        case G_IO_ERROR_HOST_UNREACHABLE:
            return "Нет подключения к сети.";
        default:
            break;
        }
    }
    return std::string("Не удалось загрузить страницу: ") + error->message;
}

std::string offline_page(std::string_view reason, std::string_view start_url) {
    // Both values land in HTML, and an error message or an address may hold "&" or "<", so each is
    // escaped first.
    return fill_template(offline_template,
                         {{"__REASON__", escaped(reason)}, {"__START__", escaped(start_url)}});
}

OfflineNotice::OfflineNotice(WebKitWebView* view, std::string start_url)
    : view_(view), start_url_(std::move(start_url)) {
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_failed), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_changed), this);
    // The monitor is shared by the whole process and outlives this object, so the handler's id is
    // kept for the destructor to disconnect.
    network_handler_ = g_signal_connect(g_network_monitor_get_default(), "network-changed",
                                        G_CALLBACK(on_network), this);
}

OfflineNotice::~OfflineNotice() {
    // The timer and the monitor both hold a bare pointer to this object, so neither may fire after
    // it is gone.
    stop_retrying();
    g_signal_handler_disconnect(g_network_monitor_get_default(), network_handler_);
}

gboolean OfflineNotice::on_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                  gpointer self) {
    auto reason = offline_reason(error);
    // FALSE leaves the failure to WebKit's own handling; TRUE below says that the notice has taken
    // its place.
    if (!reason)
        return FALSE;
    log::warning(std::string("page ") + (uri ? uri : "") + " failed to load: " + error->message);
    static_cast<OfflineNotice*>(self)->show(*reason);
    return TRUE;
}

// A certificate that does not check out is never accepted from here.
gboolean OfflineNotice::on_tls_failed(WebKitWebView*, const char* uri, GTlsCertificate*,
                                      GTlsCertificateFlags, gpointer self) {
    log::warning(std::string("page ") + (uri ? uri : "") + ": TLS certificate refused");
    static_cast<OfflineNotice*>(self)->show(tls_reason);
    return TRUE;
}

void OfflineNotice::on_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* n = static_cast<OfflineNotice*>(self);
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    // Loading the notice commits a page too. The first commit after show only clears the flag; the
    // next one means that another page has arrived, and the retries end there.
    if (n->awaiting_commit_) {
        n->awaiting_commit_ = false;
        return;
    }
    // Something else took the notice's place: the service, most likely.
    n->showing_ = false;
    n->stop_retrying();
}

void OfflineNotice::on_network(GNetworkMonitor*, gboolean available, gpointer self) {
    auto* n = static_cast<OfflineNotice*>(self);
    if (available && n->showing_)
        n->retry();
}

gboolean OfflineNotice::on_retry(gpointer self) {
    static_cast<OfflineNotice*>(self)->retry();
    // The timer keeps running after each try, since a retry may fail again; stop_retrying is what
    // removes it.
    return G_SOURCE_CONTINUE;
}

void OfflineNotice::show(const std::string& reason) {
    // The timer is set before the early return below, so a repeated failure still has one running,
    // and the check on its id prevents a second.
    if (!retry_timer_)
        retry_timer_ = g_timeout_add_seconds(retry_seconds, on_retry, this);
    // A retry that failed the same way leaves the notice as it stands.
    if (showing_ && reason == shown_reason_)
        return;
    showing_ = true;
    shown_reason_ = reason;
    awaiting_commit_ = true;
    const std::string base(offline_notice_base);
    // The start address is given as the address of the content, so the view reports it in place of
    // the notice's own base.
    webkit_web_view_load_alternate_html(view_, offline_page(reason, start_url_).c_str(),
                                        start_url_.c_str(), base.c_str());
}

void OfflineNotice::retry() {
    webkit_web_view_load_uri(view_, start_url_.c_str());
}

void OfflineNotice::stop_retrying() {
    // Zero means that no timer is set. Resetting the id keeps a later call from removing a source
    // that no longer exists, and lets show start a new one.
    if (retry_timer_)
        g_source_remove(retry_timer_);
    retry_timer_ = 0;
}

} // namespace tovrin::shell

/*
 * Replaces a failed load with a notice that names the reason, and reloads the start address until
 * another page commits. A failure goes from on_failed through a proxy lookup to offline_reason and
 * then to show, which loads the notice and starts the retry timer. on_changed clears the per-load
 * state when a load starts and tells the notice's own commit from that of a page replacing it.
 * Proxy logins are answered from the desktop's settings; a refusal waits in refused_ until the
 * cancelled load reports its failure.
 */
#include "browser/offline_notice.hpp"

#include "core/log.hpp"
#include "page/resources.hpp"
#include "platform/proxy_resolver.hpp"
#include "platform/proxy_route.hpp"

#include <libsoup/soup.h>
#include <memory>

namespace tovrin::browser {

namespace {

constexpr const char* tls_reason = "Сертификат сервера не прошёл проверку.";

std::string escaped(std::string_view text) {
    // The size is passed because a string_view need not end in a null byte.
    g_autofree char* e = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
    return e;
}

std::string status_text(unsigned status) {
    // For example, 407 gives "HTTP 407 Proxy Authentication Required".
    return "HTTP " + std::to_string(status) + " " + soup_status_get_phrase(status);
}

bool through_proxy(const Result<std::vector<std::string>>& answers) {
    // A failed lookup is treated as a direct connection.
    if (!answers)
        return false;
    auto routes = platform::proxy_routes(*answers);
    // Only the first route decides: a direct one followed by a proxy counts as direct.
    return !routes.empty() && !routes.front().direct();
}

// A failure to connect means the proxy's, when the page goes through one.
bool cannot_connect(const GError* error) {
    // The domain is tested before the code, since error codes are numbers with a meaning only
    // inside their domain.
    if (error->domain == G_RESOLVER_ERROR)
        return true;
    if (error->domain != G_IO_ERROR)
        return false;
    switch (error->code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_TIMED_OUT:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_HOST_NOT_FOUND:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string proxy_refused_reason(unsigned status) {
    return std::string(proxy_refused_text) + " (" + status_text(status) + ")";
}

// Gives the notice's text, or nothing when the error calls for no notice. The order of the tests
// matters: an HTTP status of 400 or more has to be looked at before policy errors are passed over,
// and proxy failures before the texts that speak of the server. `proxied` changes the wording but
// never whether there is a reason, which on_failed relies on.
std::optional<std::string> offline_reason(const GError* error, unsigned status, bool proxied) {
    if (!error)
        return std::nullopt;
    const GQuark domain = error->domain;
    // An answer WebKit cannot show: through a proxy, its refusal of the tunnel.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
        status >= 400)
        return proxied ? proxy_refused_reason(status)
                       : "Сервер ответил: " + status_text(status) + ".";
    // These mean that a load was stopped or turned into something else, not that the page is out
    // of reach. g_quark_try_string gives 0 if the name was never registered, which matches no real
    // error domain.
    if (domain == WEBKIT_POLICY_ERROR || domain == WEBKIT_PLUGIN_ERROR ||
        domain == WEBKIT_DOWNLOAD_ERROR || domain == g_quark_try_string("tovrin-guard") ||
        (domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return std::nullopt;
    if (domain == G_IO_ERROR) {
        // These codes name the proxy themselves, so `proxied` is not asked.
        switch (error->code) {
        case G_IO_ERROR_PROXY_NEED_AUTH:
        case G_IO_ERROR_PROXY_AUTH_FAILED:
            return proxy_refused_reason(SOUP_STATUS_PROXY_AUTHENTICATION_REQUIRED);
        case G_IO_ERROR_PROXY_NOT_ALLOWED:
        case G_IO_ERROR_PROXY_FAILED:
            return std::string(proxy_refused_text);
        default:
            break;
        }
    }
    // A refused connection is put down to the proxy here; with `proxied` false the same error
    // reaches the server's text below.
    if (proxied && cannot_connect(error))
        return std::string(proxy_unreachable_text);
    if (domain == G_RESOLVER_ERROR)
        return "Не удалось найти адрес сервера.";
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
    // Both values go into HTML, and the reason may carry an error message from elsewhere, so both
    // are escaped.
    return page::fill_template(page::offline_template, {{"__REASON__", escaped(reason)},
                                                        {"__START__", escaped(start_url)}});
}

OfflineNotice::OfflineNotice(WebKitWebView* view, std::string start_url)
    : view_(view), start_url_(std::move(start_url)), lookups_(g_cancellable_new()),
      signals_{desktop::connect<&OfflineNotice::on_failed>(view, "load-failed", this),
               desktop::connect<&OfflineNotice::on_tls_failed>(view, "load-failed-with-tls-errors",
                                                               this),
               desktop::connect<&OfflineNotice::on_changed>(view, "load-changed", this),
               desktop::connect<&OfflineNotice::on_policy>(view, "decide-policy", this),
               desktop::connect<&OfflineNotice::on_authenticate>(view, "authenticate", this),
               desktop::connect<&OfflineNotice::on_destroy>(view, "destroy", this),
               desktop::connect<&OfflineNotice::on_network>(g_network_monitor_get_default(),
                                                            "network-changed", this)} {}

OfflineNotice::~OfflineNotice() {
    // The lookups' callbacks hold a plain `this`, so pending ones are cancelled before it goes.
    g_cancellable_cancel(lookups_.get());
}

gboolean OfflineNotice::on_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error) {
    const std::string page = uri ? uri : "";
    // After refuse() the load ends with an error that gives no reason by itself, such as a
    // cancellation; the stored refusal is shown in its place. The exchange empties refused_, so it
    // explains one failure only.
    if (refused_ && offline_reason(error) == std::nullopt) {
        std::string reason = *std::exchange(refused_, std::nullopt);
        show(reason, "page " + page + ": the proxy asks for credentials the settings lack");
        return TRUE;
    }
    // Asks only whether a notice is due at all; the text comes once the proxy is known. FALSE
    // leaves the error to WebKit.
    if (!offline_reason(error, main_status_, true))
        return FALSE;
    // Whether the page goes through a proxy is the resolver's to say, which may take a PAC
    // file's time: the notice follows its answer.
    std::shared_ptr<GError> failure(g_error_copy(error), g_error_free);
    // The status is captured by value, because a load started meanwhile sets main_status_ back to
    // 0.
    platform::desktop_proxies_async(
        page, lookups_.get(), [this, failure, page, status = main_status_](auto answers) {
            auto reason = offline_reason(failure.get(), status, through_proxy(answers));
            if (reason)
                show(*reason, "page " + page + " failed to load: " + failure->message +
                                  (status ? " (" + status_text(status) + ")" : ""));
        });
    // Returned before the notice is up, to keep WebKit's own error page away.
    return TRUE;
}

// A certificate that does not check out is never accepted from here.
gboolean OfflineNotice::on_tls_failed(WebKitWebView*, const char* uri, GTlsCertificate*,
                                      GTlsCertificateFlags) {
    // The text is the same with or without a proxy, so no lookup is needed.
    show(tls_reason, std::string("page ") + (uri ? uri : "") + ": TLS certificate refused");
    // After FALSE WebKit would emit "load-failed" for the same failure.
    return TRUE;
}

gboolean OfflineNotice::on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type) {
    // This handler only notes the status and returns FALSE throughout, leaving the decision to
    // others.
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Only the main page's answer counts: a missing image with 404 must not become the page's
    // status.
    if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
        main_status_ = webkit_uri_response_get_status_code(
            webkit_response_policy_decision_get_response(response_decision));
    return FALSE;
}

// The service's own requests for credentials get WebKit's dialog; a proxy's get the
// desktop's settings once, and a second request in the same load means they did not do.
gboolean OfflineNotice::on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request) {
    const bool for_proxy = webkit_authentication_request_is_for_proxy(request);
    if (!for_proxy && !proxy_answered_)
        return FALSE;
    if (proxy_answered_ || webkit_authentication_request_is_retry(request)) {
        refuse(request);
        return TRUE;
    }
    // The answer comes after this handler has returned, so the request needs a reference of its
    // own until then.
    std::shared_ptr<WebKitAuthenticationRequest> held(
        WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request)), g_object_unref);
    const std::string host = webkit_authentication_request_get_host(request);
    const int port = static_cast<int>(webkit_authentication_request_get_port(request));
    const char* uri = webkit_web_view_get_uri(view);
    platform::desktop_proxies_async(
        platform::http_form(uri ? uri : start_url_), lookups_.get(),
        [this, held, host, port](auto answers) {
            // Credentials go only to the proxy that asks: host and port must match a configured
            // route that has a user name. A failed lookup gives an empty list and ends in
            // refuse().
            for (const auto& r :
                 answers ? platform::proxy_routes(*answers) : std::vector<platform::ProxyRoute>{})
                if (r.host == host && r.port == port && !r.user.empty()) {
                    g_autoptr(WebKitCredential) credential =
                        webkit_credential_new(r.user.c_str(), r.password.c_str(),
                                              WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
                    // Set before answering, so that a request this answer brings about is already
                    // seen as the second one.
                    proxy_answered_ = true;
                    webkit_authentication_request_authenticate(held.get(), credential);
                    return;
                }
            refuse(held.get());
        });
    return TRUE;
}

void OfflineNotice::refuse(WebKitAuthenticationRequest* request) {
    // Stored before the cancellation, because the failure that follows it makes on_failed look
    // here.
    refused_ = proxy_refused_reason(SOUP_STATUS_PROXY_AUTHENTICATION_REQUIRED);
    webkit_authentication_request_cancel(request);
}

void OfflineNotice::on_changed(WebKitWebView*, WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_STARTED) {
        // A status or refusal left from the previous load would otherwise be used to explain this
        // one.
        main_status_ = 0;
        proxy_answered_ = false;
        refused_.reset();
        return;
    }
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    // The notice is a load too, and its commit must not count as the service's return. show() sets
    // the flag, the notice's commit clears it, and the next commit, say of a successful retry,
    // ends the showing and the timer.
    if (awaiting_commit_) {
        awaiting_commit_ = false;
        return;
    }
    // Something else took the notice's place: the service, most likely.
    showing_ = false;
    stop_retrying();
}

void OfflineNotice::on_destroy(GtkWidget*) {
    stop_retrying();
    g_cancellable_cancel(lookups_.get());
    // A later show() or retry() tests this and does nothing.
    view_ = nullptr;
}

void OfflineNotice::on_network(GNetworkMonitor*, gboolean available) {
    // Tries at once instead of waiting for the timer, but only while the notice is up.
    if (available && showing_)
        retry();
}

gboolean OfflineNotice::on_retry() {
    retry();
    // The timer goes on until stop_retrying removes it.
    return G_SOURCE_CONTINUE;
}

void OfflineNotice::show(const std::string& reason, const std::string& log_line) {
    if (!view_)
        return;
    // Only the first failure is logged; failed retries under a standing notice would fill the log.
    if (!showing_)
        log::warning(log_line);
    if (!retry_timer_)
        retry_timer_ = desktop::every_seconds<&OfflineNotice::on_retry>(retry_seconds, this);
    // A retry that failed the same way leaves the notice as it stands.
    if (showing_ && reason == shown_reason_)
        return;
    showing_ = true;
    shown_reason_ = reason;
    // Set before the load begins, so that on_changed finds it at the commit.
    awaiting_commit_ = true;
    const std::string base(offline_notice_base);
    // The start address is given as the page's own address, so the view reports it while the
    // notice is shown; `base` serves only to resolve relative links.
    webkit_web_view_load_alternate_html(view_, offline_page(reason, start_url_).c_str(),
                                        start_url_.c_str(), base.c_str());
}

void OfflineNotice::retry() {
    // Goes to the start address, whichever page failed; the outcome comes back through the load
    // signals.
    if (view_)
        webkit_web_view_load_uri(view_, start_url_.c_str());
}

void OfflineNotice::stop_retrying() {
    retry_timer_.remove();
}

} // namespace tovrin::browser

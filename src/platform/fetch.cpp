/*
 * Runs one blocking GET with libcurl, choosing the proxy and judging redirects itself. Control
 * goes from fetch_from, which owns the progress report, into follow, whose loop handles one URL
 * per turn: find its routes, try them in order, then return, fail or go on to the redirect target.
 * libcurl is never told to follow redirects, because a new URL may need other proxies and its
 * scheme must be checked first. Each attempt leaves its outcome in a Hop, so that the callers can
 * tell a dead route from an HTTP answer.
 */
#include "platform/fetch.hpp"

#include "core/log.hpp"
#include "core/progress.hpp"
#include "platform/proxy_resolver.hpp"
#include "platform/proxy_route.hpp"

#include <algorithm>
#include <curl/curl.h>
#include <libsoup/soup.h>
#include <memory>
#include <mutex>

namespace tovrin::platform {

namespace {

using Curl = std::unique_ptr<CURL, void (*)(CURL*)>;

// libcurl takes a return value other than size * n as a write error and ends the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// libcurl gives a total of 0 while the size is unknown, which is passed on as nullopt. A nonzero
// return would abort the transfer.
int report_transfer(void* report, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    static_cast<ProgressReport*>(report)->advance(
        static_cast<uint64_t>(now),
        total > 0 ? std::optional<uint64_t>(static_cast<uint64_t>(total)) : std::nullopt);
    return 0;
}

// call_once keeps first fetches on several threads from initialising libcurl at the same time.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string scheme_of(const std::string& url) {
    g_autofree char* scheme = g_uri_parse_scheme(url.c_str());
    if (!scheme)
        return {};
    g_autofree char* lower = g_ascii_strdown(scheme, -1);
    return lower;
}

// Loopback goes straight to its server whatever the settings say.
Result<std::vector<ProxyRoute>> routes_for(const std::string& url) {
    if (loopback_host(url_host(url)))
        return std::vector<ProxyRoute>{ProxyRoute{}};
    auto answers = TRY(desktop_proxies(url));
    auto routes = proxy_routes(answers);
    if (routes.empty())
        return fail("no usable proxy for " + url);
    // A proxy without a user name may have its credentials listed only under the http form of the
    // URL, so the resolver is asked again for that form. If this second lookup fails, the routes
    // stay as they are.
    const bool bare = std::any_of(routes.begin(), routes.end(), [](const ProxyRoute& r) {
        return !r.direct() && r.user.empty();
    });
    if (bare && http_form(url) != url)
        if (auto donors = desktop_proxies(http_form(url)))
            routes = with_credentials(std::move(routes), proxy_routes(*donors));
    return routes;
}

// One GET of one URL through one route, redirects left to the caller.
struct Hop {
    CURLcode rc = CURLE_OK;
    // Stays 0 when no HTTP response arrived, which follow uses to tell a network failure from a
    // server's answer.
    long status = 0;
    long connect_status = 0; // the proxy's answer to CONNECT, 0 when there was none
    bool connected = false;
    std::string description;
    std::string location; // absolute, when the answer is a redirect
    std::string body;
};

Hop get_once(const std::string& url, const ProxyRoute& route, ProgressReport& report,
             const FetchLimits& limits) {
    Hop hop;
    Curl curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        hop.rc = CURLE_FAILED_INIT;
        hop.description = "curl_easy_init failed";
        return hop;
    }
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop.body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // The resolver decided; libcurl's own reading of the variables must not overrule it.
    curl_easy_setopt(c, CURLOPT_PROXY, route.proxy.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
    if (!route.user.empty() || !route.password.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, route.user.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, route.password.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
    // Fewer than 1 byte a second for `stall` seconds ends the transfer. There is no limit on the
    // total time, so a long download that keeps moving goes on.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()));
    if (report.active()) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, report_transfer);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &report);
        // libcurl leaves progress callbacks off by default; without this line report_transfer
        // would not be called.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    hop.rc = curl_easy_perform(c);
    // Read even after an error: a transfer cut off in the middle of the body has both a status and
    // a failing rc.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &hop.status);
    curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &hop.connect_status);
    curl_off_t connect_time = 0;
    curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connect_time);
    // The connect time stays 0 until a TCP connection, to the proxy or the server, is made.
    hop.connected = connect_time > 0;
    hop.description = *errbuf ? errbuf : curl_easy_strerror(hop.rc);
    // libcurl owns this string and frees it with the handle, so it is copied into the Hop.
    char* location = nullptr;
    if (hop.rc == CURLE_OK && curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location)
        hop.location = location;
    return hop;
}

// A proxy (or server) nobody answered at: the resolver's next answer may do better.
bool unreachable(const Hop& hop) {
    // Any answer to CONNECT, even a refusal such as 407, shows that the proxy is alive, so the
    // next route is not tried.
    if (hop.connect_status != 0)
        return false;
    return hop.rc == CURLE_COULDNT_RESOLVE_PROXY || hop.rc == CURLE_COULDNT_CONNECT ||
           (hop.rc == CURLE_OPERATION_TIMEDOUT && !hop.connected);
}

// Returns the last attempt made; earlier failures are only logged. `routes` must not be empty, or
// the result is a default Hop with status 0.
Hop get_routed(const std::string& url, const std::vector<ProxyRoute>& routes,
               ProgressReport& report, const FetchLimits& limits) {
    Hop hop;
    for (size_t i = 0; i < routes.size(); ++i) {
        log::info("GET " + url + " " +
                  (routes[i].direct() ? "direct" : "via " + routes[i].shown()));
        hop = get_once(url, routes[i], report, limits);
        if (!unreachable(hop) || i + 1 == routes.size())
            break;
        log::info(routes[i].shown() + " unreachable (" + hop.description + "), trying the next");
    }
    return hop;
}

bool redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Result<Fetched> follow(const std::string& url, ProgressReport& report, const FetchLimits& limits) {
    global_init();
    // Taken from the URL asked for and kept for the whole chain: an https start allows only https
    // targets, an http start allows both http and https.
    const bool secure = scheme_of(url) == "https";
    std::string current = url;
    for (int redirects = 0;; ++redirects) {
        auto routes = routes_for(current);
        if (!routes)
            return fail("сеть: " + routes.error());
        Hop hop = get_routed(current, *routes, report, limits);
        // With a status present the error waits: a bad status is reported first, and a broken body
        // only after a 2xx.
        if (hop.rc != CURLE_OK && hop.status == 0)
            return fail("сеть: " + hop.description);
        if (redirect_status(hop.status) && !hop.location.empty()) {
            // `redirects` counts those already followed, so with a maximum of 10 the tenth is
            // followed and the eleventh fails.
            if (redirects == max_redirects)
                return fail("сеть: Maximum (" + std::to_string(max_redirects) +
                            ") redirects followed");
            const std::string next = scheme_of(hop.location);
            if (next != "https" && (secure || next != "http"))
                return fail("сеть: перенаправление на " + next + " запрещено");
            current = hop.location;
            continue;
        }
        if (hop.status < 200 || hop.status > 299)
            return fail(url + ": HTTP " + std::to_string(hop.status) + " " +
                        soup_status_get_phrase(static_cast<guint>(hop.status)));
        // A 2xx answer whose body broke off must not pass as a complete download.
        if (hop.rc != CURLE_OK)
            return fail(hop.description);
        return Fetched{std::move(hop.body), current};
    }
}

} // namespace

Result<Fetched> fetch_from(const std::string& url, const std::string& progress_label,
                           FetchLimits limits) {
    ProgressReport report(progress_label);
    auto fetched = follow(url, report, limits);
    // Reached on success and failure alike, with an empty text for success.
    report.finish(fetched ? std::string() : fetched.error());
    return fetched;
}

Result<std::string> fetch_bytes(const std::string& url, const std::string& progress_label) {
    auto fetched = TRY(fetch_from(url, progress_label));
    // A member of a local is not moved implicitly; without std::move the whole body would be
    // copied.
    return std::move(fetched.body);
}

} // namespace tovrin::platform

/*
 * Turns resolver answers into routes for libcurl and holds the text helpers around them.
 * proxy_routes sends the answers through route_of, which drops those it cannot use and keeps the
 * order of the rest; with_credentials can then fill in missing logins from a second list of
 * routes. The functions share no state and work on their arguments alone.
 */
#include "platform/proxy_route.hpp"

#include <algorithm>
#include <array>
#include <gio/gio.h>
#include <optional>
#include <utility>

namespace tovrin::platform {

namespace {

// The resolver's scheme and the one libcurl takes for it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> proxy_schemes{{
    {"http", "http"},
    {"https", "https"},
    {"socks5", "socks5h"},
    {"socks4a", "socks4a"},
    {"socks4", "socks4"},
}};

std::optional<std::string_view> curl_scheme(const char* scheme) {
    g_autofree char* lower = g_ascii_strdown(scheme, -1);
    // The returned view points into the constant table, not into `lower`, so it stays valid after
    // this function: "SOCKS5" gives "socks5h".
    for (const auto& [from, to] : proxy_schemes)
        if (from == lower)
            return to;
    return std::nullopt;
}

std::optional<ProxyRoute> route_of(const std::string& answer) {
    if (answer == "direct://")
        return ProxyRoute{};
    // The flag makes GLib split "user:secret" at the colon; without it the password would not be
    // available on its own.
    g_autoptr(GUri) uri = g_uri_parse(answer.c_str(), G_URI_FLAGS_HAS_PASSWORD, nullptr);
    if (!uri || !g_uri_get_host(uri) || !*g_uri_get_host(uri) || g_uri_get_port(uri) <= 0)
        return std::nullopt;
    auto scheme = curl_scheme(g_uri_get_scheme(uri));
    if (!scheme)
        return std::nullopt;
    ProxyRoute route;
    route.host = g_uri_get_host(uri);
    route.port = g_uri_get_port(uri);
    const bool v6 = route.host.find(':') != std::string::npos;
    route.proxy = std::string(*scheme) + "://" + (v6 ? "[" + route.host + "]" : route.host) + ":" +
                  std::to_string(route.port);
    if (const char* user = g_uri_get_user(uri))
        route.user = user;
    if (const char* password = g_uri_get_password(uri))
        route.password = password;
    return route;
}

} // namespace

bool loopback_host(std::string_view host) {
    std::string name(host);
    if (name.size() > 1 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    g_autofree char* lower = g_ascii_strdown(name.c_str(), -1);
    std::string_view folded = lower;
    // A fully qualified name may end in a dot: "App.Localhost." folds to "app.localhost" and
    // matches the suffix below.
    if (folded.ends_with('.'))
        folded.remove_suffix(1);
    if (folded == "localhost" || folded.ends_with(".localhost"))
        return true;
    g_autoptr(GInetAddress) address = g_inet_address_new_from_string(lower);
    return address && g_inet_address_get_is_loopback(address);
}

std::string url_host(std::string_view url) {
    g_autoptr(GUri) uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
    return uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
}

std::vector<ProxyRoute> proxy_routes(const std::vector<std::string>& answers) {
    std::vector<ProxyRoute> routes;
    for (const auto& answer : answers)
        if (auto route = route_of(answer))
            routes.push_back(std::move(*route));
    return routes;
}

std::string covering_loopback(const std::string& list) {
    std::vector<std::string> entries;
    g_auto(GStrv) parts = g_strsplit(list.c_str(), ",", -1);
    for (char** p = parts; *p; ++p) {
        // g_strstrip works in place and returns the pointer it was given, so freeing `trimmed`
        // frees the duplicate.
        g_autofree char* trimmed = g_strstrip(g_strdup(*p));
        if (*trimmed)
            entries.emplace_back(trimmed);
    }
    g_auto(GStrv) loopback = g_strsplit(loopback_no_proxy, ",", -1);
    for (char** l = loopback; *l; ++l)
        if (std::find(entries.begin(), entries.end(), *l) == entries.end())
            entries.emplace_back(*l);
    std::string joined;
    for (const auto& e : entries)
        joined += (joined.empty() ? "" : ",") + e;
    return joined;
}

std::vector<ProxyRoute> with_credentials(std::vector<ProxyRoute> routes,
                                         const std::vector<ProxyRoute>& donors) {
    for (auto& r : routes) {
        // A route with either a user or a password of its own is left as it is, so halves of two
        // logins are never mixed.
        if (r.direct() || !r.user.empty() || !r.password.empty())
            continue;
        for (const auto& d : donors)
            if (!d.direct() && d.host == r.host && d.port == r.port && !d.user.empty()) {
                r.user = d.user;
                r.password = d.password;
                break;
            }
    }
    return routes;
}

std::string http_form(const std::string& url) {
    if (g_ascii_strncasecmp(url.c_str(), "https://", 8) == 0)
        return "http://" + url.substr(8);
    return url;
}

} // namespace tovrin::platform

#pragma once
// How a request reaches its server: the answers of GLib's proxy resolver turned into the
// proxies libcurl is to try, in order. Pure: no settings are read here.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::platform {

struct ProxyRoute {
    std::string proxy; // libcurl's form, scheme://host:port; empty: straight to the server
    std::string host;  // the proxy's, without IPv6 brackets
    int port = 0;
    std::string user; // credentials the settings give for the proxy, decoded
    std::string password;

    bool direct() const { return proxy.empty(); }
    // The proxy without its credentials, for the log.
    std::string shown() const { return direct() ? "direct" : proxy; }
};

inline constexpr const char* loopback_no_proxy = "localhost,127.0.0.0/8,::1";

inline constexpr std::array<std::string_view, 6> proxy_variables{
    "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};

// A no_proxy list with its entries and loopback's.
std::string covering_loopback(const std::string& list);

// localhost (and names under .localhost), 127.0.0.0/8 and ::1.
bool loopback_host(std::string_view host);

// The host of an absolute URL, without IPv6 brackets; empty when it does not parse.
std::string url_host(std::string_view url);

// The resolver's answers in its order, keeping direct://, http://, https://, socks5://
// (as socks5h://, so the proxy resolves the name), socks4a:// and socks4://; other kinds
// and answers that do not parse are left out.
std::vector<ProxyRoute> proxy_routes(const std::vector<std::string>& answers);

// GNOME keeps credentials with the http proxy only: a route to the same proxy host and
// port without credentials of its own takes those of a route in `donors`.
std::vector<ProxyRoute> with_credentials(std::vector<ProxyRoute> routes,
                                         const std::vector<ProxyRoute>& donors);

// The same URL over http, whose answer carries GNOME's proxy credentials.
std::string http_form(const std::string& url);

} // namespace tovrin::platform

#pragma once
// How a request reaches its server: the answers of GLib's proxy resolver turned into the
// proxies libcurl is to try, in order. Pure: no settings are read here.
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::platform {

struct ProxyRoute {
    std::string proxy; // libcurl's form, scheme://host:port; empty: straight to the server
    std::string user;  // credentials the settings give for the proxy, decoded
    std::string password;

    bool direct() const { return proxy.empty(); }
    // The proxy without its credentials, for the log.
    std::string shown() const { return direct() ? "direct" : proxy; }
};

// localhost (and names under .localhost), 127.0.0.0/8 and ::1.
bool loopback_host(std::string_view host);

// The host of an absolute URL, without IPv6 brackets; empty when it does not parse.
std::string url_host(std::string_view url);

// The resolver's answers in its order, keeping direct://, http://, https://, socks5://
// (as socks5h://, so the proxy resolves the name), socks4a:// and socks4://; other kinds
// and answers that do not parse are left out.
std::vector<ProxyRoute> proxy_routes(const std::vector<std::string>& answers);

} // namespace tovrin::platform

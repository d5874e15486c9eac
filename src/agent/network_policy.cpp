/*
 * Turns kernel and configuration text into the endpoints that cross between a runner's network and
 * the host. Outward, listening_sockets parses a socket table and forwarded_targets reduces the
 * result to one reachable target per port; inward, loopback_nameservers and loopback_proxies pick
 * out the host services on loopback. The functions keep no state between calls, and lines or
 * entries that do not parse are skipped, not reported.
 */
#include "agent/network_policy.hpp"

#include "platform/proxy_route.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <glib.h>
#include <optional>
#include <sys/socket.h>
#include <utility>

namespace tovrin::agent {

namespace {

constexpr std::string_view listen_state = "0A";

// The whole text must be hexadecimal and fit 32 bits; empty, trailing or overflowing input gives
// nullopt.
std::optional<uint32_t> hex_word(std::string_view text) {
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

// The kernel prints each 32-bit word of the address in host order.
std::optional<std::string> proc_address(std::string_view hex, int family) {
    const size_t words = family == AF_INET ? 1 : 4;
    if (hex.size() != words * 8)
        return std::nullopt;
    uint32_t raw[4] = {};
    for (size_t i = 0; i < words; ++i) {
        auto w = hex_word(hex.substr(i * 8, 8));
        if (!w)
            return std::nullopt;
        // Kept in host order, so the bytes in memory are in the network order inet_ntop reads: on
        // a little-endian machine "0100007F" is stored as 7F 00 00 01 and prints as 127.0.0.1.
        raw[i] = *w;
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(family, raw, text, sizeof text))
        return std::nullopt;
    return std::string(text);
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool wildcard(const Endpoint& e) {
    return e.address == "0.0.0.0" || e.address == "::";
}

// Without a "=" the search gives npos, npos + 1 wraps to 0 and the whole entry is returned.
std::string value_of(const std::string& entry) {
    return entry.substr(entry.find('=') + 1);
}

} // namespace

std::vector<Endpoint> listening_sockets(std::string_view text, int family) {
    std::vector<Endpoint> out;
    bool header = true;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (std::exchange(header, false))
            continue;
        const auto f = fields(line);
        if (f.size() < 4 || f[3] != listen_state)
            continue;
        const size_t colon = f[1].find(':');
        if (colon == std::string_view::npos)
            continue;
        auto address = proc_address(f[1].substr(0, colon), family);
        auto port = hex_word(f[1].substr(colon + 1));
        if (address && port && *port > 0 && *port <= 0xffff)
            out.push_back({family, *address, static_cast<uint16_t>(*port)});
    }
    return out;
}

Endpoint inside_target(const Endpoint& listener) {
    if (!wildcard(listener))
        return listener;
    return {listener.family, listener.family == AF_INET ? "127.0.0.1" : "::1", listener.port};
}

std::set<uint16_t> reserved_ports(bool dev) {
    if (dev)
        return {3100, 3101};
    return {};
}

std::vector<Endpoint> forwarded_targets(std::vector<Endpoint> listeners,
                                        const std::set<uint16_t>& skip) {
    std::ranges::stable_sort(listeners, [](const Endpoint& a, const Endpoint& b) {
        return loopback_address(a.address) && !loopback_address(b.address);
    });
    std::vector<Endpoint> out;
    // Starting from `skip` makes a reserved port look already taken, so one insert test covers
    // both rules.
    std::set<uint16_t> seen = skip;
    for (const auto& l : listeners)
        if (seen.insert(l.port).second)
            out.push_back(inside_target(l));
    return out;
}

// A name such as "localhost" is not numeric and gives false; of IPv6 only ::1 counts.
bool loopback_address(std::string_view numeric) {
    const std::string text(numeric);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::vector<Endpoint> loopback_nameservers(std::string_view resolv_conf) {
    std::vector<Endpoint> out;
    while (!resolv_conf.empty()) {
        const size_t end = resolv_conf.find('\n');
        const auto f = fields(resolv_conf.substr(0, end));
        resolv_conf.remove_prefix(end == std::string_view::npos ? resolv_conf.size() : end + 1);
        if (f.size() < 2 || f[0] != "nameserver" || !loopback_address(f[1]))
            continue;
        const std::string address(f[1]);
        Endpoint e{address.find(':') == std::string::npos ? AF_INET : AF_INET6, address, 53};
        if (std::ranges::find(out, e) == out.end())
            out.push_back(e);
    }
    return out;
}

std::vector<Endpoint> loopback_proxies(const std::vector<std::string>& env) {
    // The set drops duplicates and orders the result by family, address and port, not by the order
    // of the variables.
    std::set<Endpoint> found;
    for (const auto& entry : env) {
        const std::string name = entry.substr(0, entry.find('='));
        if (std::ranges::find(platform::proxy_variables, name) == platform::proxy_variables.end())
            continue;
        std::string value = value_of(entry);
        if (value.empty())
            continue;
        if (value.find("://") == std::string::npos)
            value.insert(0, "http://");
        g_autofree char* host = nullptr;
        // Stays below 0 when the value names no port, which selects the default further down.
        gint port = -1;
        if (!g_uri_split_network(value.c_str(), G_URI_FLAGS_NONE, nullptr, &host, &port, nullptr) ||
            !host)
            continue;
        // curl's default port of a proxy.
        const auto p = static_cast<uint16_t>(port > 0 ? port : 1080);
        const std::string h = host;
        if (h == "localhost") {
            found.insert({AF_INET, "127.0.0.1", p});
            found.insert({AF_INET6, "::1", p});
        } else if (loopback_address(h)) {
            found.insert({h.find(':') == std::string::npos ? AF_INET : AF_INET6, h, p});
        }
    }
    return {found.begin(), found.end()};
}

} // namespace tovrin::agent

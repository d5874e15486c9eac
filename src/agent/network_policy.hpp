#pragma once
// What a runner's own network carries across: the ports its servers listen on, forwarded
// to the host's loopback, and the host's loopback services it is given on purpose (the
// desktop's proxy, a resolver on loopback), forwarded in at the same address.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::agent {

struct Endpoint {
    int family = 0;      // AF_INET or AF_INET6
    std::string address; // numeric
    uint16_t port = 0;
    auto operator<=>(const Endpoint&) const = default;
};

// The listening TCP sockets of a /proc/PID/net/tcp (family AF_INET) or tcp6 (AF_INET6) text.
std::vector<Endpoint> listening_sockets(std::string_view proc_net_tcp, int family);

// Where a connection forwarded from the host reaches a listener inside: its own address,
// or the loopback of its family when it listens on every address.
Endpoint inside_target(const Endpoint& listener);

// The ports never forwarded: the app's own dev server in development mode.
std::set<uint16_t> reserved_ports(bool dev);

// One target per port, the first listener's: the loopback ones first, then in order of the
// listing; none of `skip`.
std::vector<Endpoint> forwarded_targets(std::vector<Endpoint> listeners,
                                        const std::set<uint16_t>& skip);

bool loopback_address(std::string_view numeric);

// The nameservers of a resolv.conf on a loopback address, port 53.
std::vector<Endpoint> loopback_nameservers(std::string_view resolv_conf);

// The proxies of the variables ("NAME=value") that are on the host's loopback: each once,
// "localhost" as both 127.0.0.1 and ::1.
std::vector<Endpoint> loopback_proxies(const std::vector<std::string>& env);

} // namespace tovrin::agent

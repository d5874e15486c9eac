#include "agent/network_policy.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

using namespace tovrin;
using namespace tovrin::agent;

namespace {

// As the kernel prints them: a header, then one line a socket (state 0A listens).
constexpr const char* tcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000\n"
    "   1: 00000000:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000\n"
    "   2: 0100007F:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000\n"
    "   3: 0F02000A:1435 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000\n";
constexpr const char* tcp6 =
    "  sl  local_address                         remote_address                        st\n"
    "   0: 00000000000000000000000001000000:1F91 00000000000000000000000000000000:0000 0A\n"
    "   1: 00000000000000000000000000000000:0C1C 00000000000000000000000000000000:0000 0A\n"
    "   2: garbage\n";

} // namespace

TEST(NetworkPolicy, ListeningSocketsFromProc) {
    EXPECT_EQ(listening_sockets(tcp, AF_INET),
              (std::vector<Endpoint>{{AF_INET, "127.0.0.1", 8080},
                                     {AF_INET, "0.0.0.0", 3000},
                                     {AF_INET, "10.0.2.15", 5173}}));
    EXPECT_EQ(listening_sockets(tcp6, AF_INET6),
              (std::vector<Endpoint>{{AF_INET6, "::1", 8081}, {AF_INET6, "::", 3100}}));
    EXPECT_TRUE(listening_sockets("", AF_INET).empty());
}

TEST(NetworkPolicy, ForwardedTargets) {
    struct Case {
        const char* name;
        std::vector<Endpoint> listeners;
        bool dev;
        std::vector<Endpoint> expected;
    } const cases[] = {
        {"a wildcard reached at loopback, an address at itself",
         {{AF_INET, "0.0.0.0", 3000}, {AF_INET, "10.0.2.15", 5173}, {AF_INET6, "::", 4000}},
         false,
         {{AF_INET, "127.0.0.1", 3000}, {AF_INET, "10.0.2.15", 5173}, {AF_INET6, "::1", 4000}}},
        {"one target a port, loopback preferred",
         {{AF_INET, "10.0.2.15", 8080}, {AF_INET6, "::1", 8080}, {AF_INET, "127.0.0.1", 8080}},
         false,
         {{AF_INET6, "::1", 8080}}},
        {"the dev server's ports kept in development mode",
         {{AF_INET, "127.0.0.1", 3100}, {AF_INET, "127.0.0.1", 3101}, {AF_INET, "127.0.0.1", 5173}},
         true,
         {{AF_INET, "127.0.0.1", 5173}}},
        {"and forwarded otherwise",
         {{AF_INET, "127.0.0.1", 3100}},
         false,
         {{AF_INET, "127.0.0.1", 3100}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(forwarded_targets(c.listeners, reserved_ports(c.dev)), c.expected) << c.name;
}

TEST(NetworkPolicy, LoopbackNameservers) {
    EXPECT_EQ(loopback_nameservers("# stub\nnameserver 127.0.0.53\noptions edns0\n"
                                   "nameserver 192.168.1.1\nnameserver ::1\n"
                                   "nameserver 127.0.0.53\nsearch lan\n"),
              (std::vector<Endpoint>{{AF_INET, "127.0.0.53", 53}, {AF_INET6, "::1", 53}}));
    EXPECT_TRUE(loopback_nameservers("nameserver 10.0.0.1").empty());
}

TEST(NetworkPolicy, LoopbackProxies) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        std::vector<Endpoint> expected;
    } const cases[] = {
        {"the desktop's on 127.0.0.1, both variables",
         {"http_proxy=http://127.0.0.1:3128", "HTTPS_PROXY=http://127.0.0.1:3128", "PATH=/bin"},
         {{AF_INET, "127.0.0.1", 3128}}},
        {"credentials and a path",
         {"https_proxy=http://u:p%40@127.0.0.2:8080/"},
         {{AF_INET, "127.0.0.2", 8080}}},
        {"localhost as both families",
         {"all_proxy=socks5://localhost:1080"},
         {{AF_INET, "127.0.0.1", 1080}, {AF_INET6, "::1", 1080}}},
        {"IPv6 loopback, no scheme, curl's default port",
         {"http_proxy=[::1]:8118", "HTTP_PROXY=127.0.0.1"},
         {{AF_INET, "127.0.0.1", 1080}, {AF_INET6, "::1", 8118}}},
        {"a proxy elsewhere is the outside", {"http_proxy=http://proxy.corp:3128"}, {}},
        {"not a proxy variable", {"no_proxy=127.0.0.1:9", "MY_PROXY=http://127.0.0.1:1"}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loopback_proxies(c.env), c.expected) << c.name;
}

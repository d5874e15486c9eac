#include "agent/runner_proxy.hpp"
#include "platform/proxy_route.hpp"

#include <gtest/gtest.h>
#include <map>

using namespace tovrin;
using namespace tovrin::agent;

namespace {

std::map<std::string, std::string> as_map(const std::vector<std::string>& env) {
    std::map<std::string, std::string> m;
    for (const auto& e : env)
        m[e.substr(0, e.find('='))] = e.substr(e.find('=') + 1);
    return m;
}

} // namespace

TEST(RunnerProxy, VariablesFromTheDesktop) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        std::vector<std::string> http, https;
        std::map<std::string, std::string> expected; // of the proxy variables only
    };
    const std::string lo = tovrin::platform::loopback_no_proxy;
    const Case cases[] = {
        {"manual",
         {"PATH=/bin"},
         {"http://proxy:3128"},
         {"http://proxy:3129", "direct://"},
         {{"http_proxy", "http://proxy:3128"},
          {"HTTP_PROXY", "http://proxy:3128"},
          {"https_proxy", "http://proxy:3129"},
          {"HTTPS_PROXY", "http://proxy:3129"},
          {"no_proxy", lo},
          {"NO_PROXY", lo}}},
        {"automatic, first proxy after an unusable answer",
         {},
         {"ftp://x:1", "direct://", "socks5://s:1080"},
         {"socks5://s:1080"},
         {{"http_proxy", "socks5h://s:1080"},
          {"HTTP_PROXY", "socks5h://s:1080"},
          {"https_proxy", "socks5h://s:1080"},
          {"HTTPS_PROXY", "socks5h://s:1080"},
          {"no_proxy", lo},
          {"NO_PROXY", lo}}},
        {"none", {}, {"direct://"}, {"direct://"}, {{"no_proxy", lo}, {"NO_PROXY", lo}}},
        {"credentials stay escaped in the URL",
         {},
         {"http://j%40doe:p%3Aw@proxy:3128"},
         {},
         {{"http_proxy", "http://j%40doe:p%3Aw@proxy:3128"},
          {"HTTP_PROXY", "http://j%40doe:p%3Aw@proxy:3128"},
          {"no_proxy", lo},
          {"NO_PROXY", lo}}},
        {"the user's own proxy wins",
         {"HTTPS_PROXY=http://mine:8080"},
         {"http://proxy:3128"},
         {"http://proxy:3128"},
         {{"HTTPS_PROXY", "http://mine:8080"}, {"no_proxy", lo}, {"NO_PROXY", lo}}},
        {"an empty variable is no proxy of the user's",
         {"http_proxy="},
         {"http://proxy:3128"},
         {},
         {{"http_proxy", "http://proxy:3128"},
          {"HTTP_PROXY", "http://proxy:3128"},
          {"no_proxy", lo},
          {"NO_PROXY", lo}}},
        {"the user's no_proxy keeps its entries and gains loopback",
         {"NO_PROXY=.corp, localhost"},
         {},
         {},
         {{"no_proxy", ".corp,localhost,127.0.0.0/8,::1"},
          {"NO_PROXY", ".corp,localhost,127.0.0.0/8,::1"}}},
    };
    for (const auto& c : cases) {
        auto env = as_map(with_desktop_proxy(c.env, c.http, c.https));
        std::map<std::string, std::string> proxies;
        for (const char* n : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                              "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            if (env.contains(n))
                proxies[n] = env[n];
        }
        EXPECT_EQ(proxies, c.expected) << c.name;
        if (!c.env.empty() && c.env[0].starts_with("PATH=")) {
            EXPECT_EQ(env["PATH"], "/bin") << c.name;
        }
    }
}

#include "platform/proxy_route.hpp"

#include <gtest/gtest.h>

using namespace tovrin::platform;

TEST(ProxyRoute, LoopbackHosts) {
    struct Case {
        const char* host;
        bool loopback;
    };
    for (const Case& c : {Case{"localhost", true},
                          {"LOCALHOST", true},
                          {"localhost.", true},
                          {"app.localhost", true},
                          {"127.0.0.1", true},
                          {"127.200.3.4", true},
                          {"::1", true},
                          {"[::1]", true},
                          {"localhost.tovrin.ru", false},
                          {"mylocalhost", false},
                          {"128.0.0.1", false},
                          {"10.0.0.1", false},
                          {"::2", false},
                          {"tovrin.ru", false},
                          {"", false}})
        EXPECT_EQ(loopback_host(c.host), c.loopback) << c.host;
}

TEST(ProxyRoute, UrlHosts) {
    EXPECT_EQ(url_host("https://tovrin.ru/dl/latest.json"), "tovrin.ru");
    EXPECT_EQ(url_host("http://[::1]:3100/"), "::1");
    EXPECT_EQ(url_host("http://user:pw@127.0.0.1:8/x"), "127.0.0.1");
    EXPECT_EQ(url_host("not a url"), "");
}

TEST(ProxyRoute, AnswersInTheResolversOrder) {
    struct Case {
        std::vector<std::string> answers;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {{"direct://"}, {"direct"}},
        {{"http://proxy:3128", "direct://"}, {"http://proxy:3128", "direct"}},
        {{"HTTPS://Proxy.example:443"}, {"https://Proxy.example:443"}},
        // socks5 lets the proxy resolve the name, as the desktop means it.
        {{"socks5://127.0.0.1:1080"}, {"socks5h://127.0.0.1:1080"}},
        {{"socks4a://s:1080", "socks4://s:1081", "socks://s:1082"},
         {"socks4a://s:1080", "socks4://s:1081"}},
        {{"http://[fe80::1]:8080"}, {"http://[fe80::1]:8080"}},
        // Kinds libcurl cannot use and answers that do not parse are left out.
        {{"ftp://proxy:21", "http://", "http://proxy", "garbage", "direct://"}, {"direct"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> shown;
        for (const auto& r : proxy_routes(c.answers))
            shown.push_back(r.shown());
        EXPECT_EQ(shown, c.shown) << (c.answers.empty() ? "" : c.answers.front());
    }
}

TEST(ProxyRoute, CredentialsAreDecodedAndNeverShown) {
    auto routes = proxy_routes({"http://j%40doe:p%3Ass%20w@proxy:3128"});
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].proxy, "http://proxy:3128");
    EXPECT_EQ(routes[0].shown(), "http://proxy:3128");
    EXPECT_EQ(routes[0].user, "j@doe");
    EXPECT_EQ(routes[0].password, "p:ss w");
    EXPECT_TRUE(proxy_routes({"socks5://proxy:1080"})[0].user.empty());
}

TEST(ProxyRoute, CredentialsOfTheSameProxyAreBorrowed) {
    auto donors = proxy_routes({"http://u:p@proxy:3128", "http://v:q@other:3128"});
    auto routes = with_credentials(proxy_routes({"http://proxy:3128", "http://proxy:3129",
                                                 "http://w:r@other:3128", "direct://"}),
                                   donors);
    ASSERT_EQ(routes.size(), 4u);
    EXPECT_EQ(routes[0].user + ":" + routes[0].password, "u:p");
    EXPECT_EQ(routes[1].user, "") << "another port is another proxy";
    EXPECT_EQ(routes[2].user + ":" + routes[2].password, "w:r") << "its own stay";
    EXPECT_TRUE(routes[3].direct());
    EXPECT_EQ(http_form("https://tovrin.ru/dl/latest.json"), "http://tovrin.ru/dl/latest.json");
    EXPECT_EQ(http_form("http://tovrin.ru/"), "http://tovrin.ru/");
}

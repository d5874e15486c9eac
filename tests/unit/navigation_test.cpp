/*
 * Checks the navigation rules: which page to choose, whether an address may proceed, which pages
 * may invoke commands, and how addresses are put into a refusal link or a log form. The page
 * choice and guard also depend on the environment, so their tests build an Env first. guard
 * answers with a proceed flag and a list of addresses to hand out.
 */
#include "navigation/policy.hpp"

#include <gtest/gtest.h>

using namespace tovrin::navigation;

namespace {

Decision decide(const char* url) {
    auto u = parse_url(url);
    EXPECT_TRUE(u) << url;
    return guard(*u);
}

// Sets each variable or, for a null argument, removes it, so nothing from an earlier row remains.
// There is no destructor: the values last until the next Env.
struct Env {
    Env(const char* dev, const char* url = nullptr) {
        dev ? ::setenv("TOVRIN_DEV", dev, 1) : ::unsetenv("TOVRIN_DEV");
        url ? ::setenv("TOVRIN_DEV_URL", url, 1) : ::unsetenv("TOVRIN_DEV_URL");
    }
};

} // namespace

TEST(PageUrl, Choice) {
    // Of the values tried, only the exact text 1 turns dev mode on. The given URL counts only in
    // that mode and on the dev origin; another host falls back to the default dev page.
    struct Case {
        const char *dev, *url, *expect;
    } cases[] = {
        {nullptr, nullptr, "https://tovrin.ru/"},
        {"true", nullptr, "https://tovrin.ru/"},
        {"1 ", nullptr, "https://tovrin.ru/"},
        {"", nullptr, "https://tovrin.ru/"},
        {"1", nullptr, "http://localhost:3100/"},
        {"1", "http://localhost:3100/app?x=1#f", "http://localhost:3100/app?x=1#f"},
        {"1", "https://evil.example/", "http://localhost:3100/"},
        {"1", "http://localhost:3100", "http://localhost:3100/"},
        {"0", "http://localhost:3100/app", "https://tovrin.ru/"},
    };
    for (const auto& c : cases) {
        Env env(c.dev, c.url);
        EXPECT_EQ(choose_page_url(), c.expect)
            << (c.dev ? c.dev : "-") << " " << (c.url ? c.url : "-");
    }
}

TEST(Guard, Decisions) {
    Env env(nullptr);
    // The main host and its subdomains proceed, and eviltovrin.ru shows that the suffix must begin
    // at a dot. The exact path /__open does not proceed; its u values are decoded and handed out
    // in order, so a+b gives "a b", c%2Bd gives "c+d", a bare u gives an empty string and the
    // invalid byte FF becomes U+FFFD.
    struct Case {
        const char* url;
        bool proceed;
        std::vector<std::string> out;
    } cases[] = {
        {"https://tovrin.ru/app", true, {}},
        {"http://tovrin.ru/app", true, {}},
        {"https://app.tovrin.ru/", true, {}},
        {"https://eviltovrin.ru/", false, {"https://eviltovrin.ru/"}},
        {"http://localhost:3100/", false, {"http://localhost:3100/"}},
        {"https://example.org/a b", false, {"https://example.org/a b"}},
        {"mailto:a@b.c", false, {"mailto:a@b.c"}},
        {"tg://resolve?domain=x", false, {"tg://resolve?domain=x"}},
        {"file:///etc/passwd", false, {"file:///etc/passwd"}},
        {"about:blank", true, {}},
        {"data:text/html,hi", true, {}},
        {"blob:https://tovrin.ru/1", true, {}},
        {"tovrin://localhost/index.html", true, {}},
        {"https://tovrin.ru/__open", false, {}},
        {"https://tovrin.ru/__open/", true, {}},
        {"https://tovrin.ru/__open?u=https%3A%2F%2Fa.example%2F&x=1&u=mailto%3Ax%40y.z",
         false,
         {"https://a.example/", "mailto:x@y.z"}},
        {"https://tovrin.ru/__open?u=a+b&u=c%2Bd&u", false, {"a b", "c+d", ""}},
        {"https://tovrin.ru/__open?u=%FF", false, {"\xEF\xBF\xBD"}},
    };
    for (const auto& c : cases) {
        auto d = decide(c.url);
        EXPECT_EQ(d.proceed, c.proceed) << c.url;
        EXPECT_EQ(d.hand_out, c.out) << c.url;
    }
}

TEST(Guard, DevOriginOwnOnlyInDevMode) {
    Env on("1");
    EXPECT_TRUE(decide("http://localhost:3100/x").proceed);
    // Scheme and port both have to match the dev origin, even in this mode.
    EXPECT_FALSE(decide("http://localhost:3101/x").proceed);
    EXPECT_FALSE(decide("https://localhost:3100/x").proceed);
    auto d = decide("http://localhost:3100/__open?u=https%3A%2F%2Fa.example%2F");
    EXPECT_FALSE(d.proceed);
    EXPECT_EQ(d.hand_out, std::vector<std::string>{"https://a.example/"});
}

TEST(Permission, Table) {
    Env env(nullptr);
    // Stricter than guard: a subdomain or plain http on the main host may load but not invoke,
    // while port 443 equals no port. The localhost page may invoke here even with dev mode off.
    struct Case {
        const char* page;
        bool ok;
    } cases[] = {
        {"https://tovrin.ru/app", true},
        {"https://tovrin.ru:443/", true},
        {"http://localhost:3100/", true},
        {"tovrin://localhost/index.html", true},
        {"https://app.tovrin.ru/", false},
        {"http://tovrin.ru/", false},
        {"https://evil.example/", false},
        {"about:blank", false},
        {"", false},
        {"http://localhost:3101/", false},
        {"http://127.0.0.1:3100/", false},
        {"https://tovrin.ru:8443/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(may_invoke(c.page), c.ok) << c.page;
}

TEST(Refusal, AddressRoundTrip) {
    // The first address has its own &, # and %20, which must survive inside one u value. The empty
    // address must come back as an empty string, because nullopt marks something that is no
    // refusal link.
    for (std::string url : {"https://a.example/x?tok=1&b=%20c#f", "http://127.0.0.1:3101/", ""}) {
        auto refusal = refusal_address(url);
        EXPECT_TRUE(refusal.starts_with("tovrin-refused://localhost/?u=")) << refusal;
        EXPECT_EQ(refused_address(refusal), url);
    }
    EXPECT_EQ(refused_address("https://a.example/?u=x"), std::nullopt);
}

TEST(LogForm, SchemeAndHostOnly) {
    // User info, port, path, query and fragment are dropped and the host is lowercased; an address
    // without a host, such as mailto, keeps only its scheme.
    struct Case {
        const char *address, *expect;
    } cases[] = {
        {"https://example.org/a?token=secret#x", "https://example.org"},
        {"http://user:pw@Host.Example:8080/p", "http://host.example"},
        {"mailto:someone@example.org?subject=key", "mailto:"},
        {"tg://resolve?domain=x", "tg://resolve"},
        {"not a url", "(unparsable address)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scheme_and_host(c.address), c.expect) << c.address;
}

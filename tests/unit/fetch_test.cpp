/*
 * Runs the fetch and unpacking code against small servers on this machine, with no outside network
 * needed. Failures come back as error values in two forms: trouble on the way starts with "сеть:
 * ", while an HTTP error status starts with the address asked for. Some tests set environment
 * variables for the whole process and clear them again, because later tests in the same run would
 * otherwise see them.
 */
#include "agent/acquire_runner.hpp"
#include "agent/download.hpp"
#include "http_server.hpp"
#include "platform/fetch.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tovrin;
using namespace tovrin::test;

TEST(Fetch, RedirectsUpToTen) {
    HttpServer http;
    http.server().Get(R"(/r/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        int n = std::stoi(req.matches[1]);
        // /r/10 answers with a redirect to /r/9 and so on down to /r/0, so the number in the
        // address is the number of redirects followed. Ten arrive and eleven fail.
        if (n == 0)
            return res.set_content("arrived", "text/plain");
        res.set_redirect("/r/" + std::to_string(n - 1));
    });
    http.serve("/missing", "", 404);
    http.serve("/busy", "", 503);
    http.start();
    EXPECT_EQ(*platform::fetch_bytes(http.base() + "/r/10"), "arrived");
    auto eleven = platform::fetch_bytes(http.base() + "/r/11");
    ASSERT_FALSE(eleven);
    // rfind with position 0 tests for a prefix; the rest of the text is left open.
    EXPECT_EQ(eleven.error().rfind("сеть: ", 0), 0u) << eleven.error();
    EXPECT_EQ(platform::fetch_bytes(http.base() + "/missing").error(),
              http.base() + "/missing: HTTP 404 Not Found");
    EXPECT_EQ(platform::fetch_bytes(http.base() + "/busy").error(),
              http.base() + "/busy: HTTP 503 Service Unavailable");
}

TEST(Fetch, RefusedConnectionIsANetworkError) {
    auto r = platform::fetch_bytes("http://127.0.0.1:1/x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("сеть: ", 0), 0u);
}

// Only the exact value "1" turns the local address on. The same value with a space after it counts
// as off, like an unset variable.
TEST(Fetch, DownloadBaseFollowsDevMode) {
    ::setenv("TOVRIN_DEV", "1", 1);
    EXPECT_EQ(agent::download_base(), "http://localhost:3100");
    ::setenv("TOVRIN_DEV", "1 ", 1);
    EXPECT_EQ(agent::download_base(), "https://tovrin.ru");
    ::unsetenv("TOVRIN_DEV");
    EXPECT_EQ(agent::download_base(), "https://tovrin.ru");
}

TEST(Gunzip, DecoderErrors) {
    EXPECT_EQ(*agent::gunzip(gzip("hello")), "hello");
    EXPECT_EQ(agent::gunzip("plain text").error(), "incorrect header check");
    std::string cut = gzip(std::string(1000, 'x'));
    // A gzip stream ends with a four-byte checksum and a four-byte length. Cutting the last four
    // leaves the data whole but the stream unfinished, and that has to be an error too.
    cut.resize(cut.size() - 4);
    EXPECT_FALSE(agent::gunzip(cut));
    std::string bad_crc = gzip("hello");
    // The sixth byte from the end lies in the checksum, so the data unpacks and only the final
    // comparison fails.
    bad_crc[bad_crc.size() - 6] ^= 1;
    EXPECT_EQ(agent::gunzip(bad_crc).error(), "incorrect data check");
}

// Loopback goes to its server even with proxy variables that lead nowhere and no no_proxy;
// the answer names where the bytes came from.
TEST(Fetch, LoopbackIsDirectWhateverTheVariables) {
    HttpServer http;
    http.serve("/here", "here");
    http.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/here");
    });
    http.start();
    // A request sent through these proxies would fail, and no_proxy is cleared so that it cannot
    // be what exempts loopback.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "all_proxy"})
        ::setenv(name, "http://127.0.0.1:1", 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    const std::string loopback = "http://127.0.0.1:" + std::to_string(http.port());
    auto fetched = platform::fetch_from(http.base() + "/moved");
    auto by_address = platform::fetch_bytes(loopback + "/here");
    // Cleared before the first ASSERT, which would leave the test early and let the variables
    // reach later ones.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "all_proxy"})
        ::unsetenv(name);
    ASSERT_TRUE(fetched) << fetched.error();
    EXPECT_EQ(fetched->body, "here");
    // The address reported is the one after the redirect, not the one asked for.
    EXPECT_EQ(fetched->url, http.base() + "/here");
    ASSERT_TRUE(by_address) << by_address.error();
}

// A redirect may leave http only for https; the request fails with the scheme it was sent to.
TEST(Fetch, RedirectsOnlyToTheWeb) {
    HttpServer http;
    http.server().Get("/ftp", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("ftp://localhost/runner.gz");
    });
    http.server().Get("/file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd");
    });
    http.start();
    EXPECT_EQ(platform::fetch_bytes(http.base() + "/ftp").error(),
              "сеть: перенаправление на ftp запрещено");
    EXPECT_EQ(platform::fetch_bytes(http.base() + "/file").error(),
              "сеть: перенаправление на file запрещено");
}

// A server that takes the connection and never answers ends the request at the stall limit.
TEST(Fetch, SilentServerEndsAtTheStallLimit) {
    // The port is left at 0 for the system to choose, and getsockname reads it back. Listening is
    // enough for the connection to be made; since accept is not called, no answer comes.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
    auto start = std::chrono::steady_clock::now();
    auto r = platform::fetch_from(url, {}, {std::chrono::seconds(2), std::chrono::seconds(1)});
    auto took = std::chrono::steady_clock::now() - start;
    ::close(listener);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("сеть: ", 0), 0u) << r.error();
    // Well above the one- and two-second limits passed in, to leave room for a slow machine while
    // still catching a request that ignores them.
    EXPECT_LT(took, std::chrono::seconds(20));
}

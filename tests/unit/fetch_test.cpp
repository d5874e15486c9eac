/*
 * Fetches from a local HTTP server and checks redirects, status errors, network errors, the choice
 * of download address, and the gzip decoder. Failures come back as values: an HTTP status error
 * starts with the address, a network error with a fixed prefix, and a decoder error carries its
 * own text.
 */
#include "agent/acquire_runner.hpp"
#include "agent/download.hpp"
#include "http_server.hpp"

#include <gtest/gtest.h>

using namespace tovrin;
using namespace tovrin::test;

TEST(Fetch, RedirectsUpToTen) {
    HttpServer http;
    // /r/N redirects to /r/N-1 until /r/0 answers, so N is exactly the number of redirects
    // followed: 10 arrives and 11 fails.
    http.server().Get(R"(/r/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        int n = std::stoi(req.matches[1]);
        if (n == 0)
            return res.set_content("arrived", "text/plain");
        res.set_redirect("/r/" + std::to_string(n - 1));
    });
    http.serve("/missing", "", 404);
    http.serve("/busy", "", 503);
    http.start();
    EXPECT_EQ(*fetch_bytes(http.base() + "/r/10"), "arrived");
    auto eleven = fetch_bytes(http.base() + "/r/11");
    ASSERT_FALSE(eleven);
    EXPECT_EQ(eleven.error().rfind("сеть: ", 0), 0u) << eleven.error();
    EXPECT_EQ(fetch_bytes(http.base() + "/missing").error(),
              http.base() + "/missing: HTTP 404 Not Found");
    EXPECT_EQ(fetch_bytes(http.base() + "/busy").error(),
              http.base() + "/busy: HTTP 503 Service Unavailable");
}

TEST(Fetch, RefusedConnectionIsANetworkError) {
    auto r = fetch_bytes("http://127.0.0.1:1/x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("сеть: ", 0), 0u);
}

TEST(Fetch, DownloadBaseFollowsDevMode) {
    ::setenv("TOVRIN_DEV", "1", 1);
    EXPECT_EQ(download_base(), "http://localhost:3100");
    ::setenv("TOVRIN_DEV", "1 ", 1);
    // "1 " with a trailing space does not switch dev mode on; the value has to match exactly.
    EXPECT_EQ(download_base(), "https://tovrin.ru");
    ::unsetenv("TOVRIN_DEV");
    EXPECT_EQ(download_base(), "https://tovrin.ru");
}

TEST(Gunzip, DecoderErrors) {
    EXPECT_EQ(*gunzip(gzip("hello")), "hello");
    EXPECT_EQ(gunzip("plain text").error(), "incorrect header check");
    std::string cut = gzip(std::string(1000, 'x'));
    // A gzip stream ends with a 4-byte checksum and a 4-byte length. This drops the length, so the
    // data is complete but the stream is not.
    cut.resize(cut.size() - 4);
    EXPECT_FALSE(gunzip(cut));
    std::string bad_crc = gzip("hello");
    // The sixth byte from the end lies inside the checksum, so the text unpacks properly and only
    // the final check fails.
    bad_crc[bad_crc.size() - 6] ^= 1;
    EXPECT_EQ(gunzip(bad_crc).error(), "incorrect data check");
}

/*
 * Writes a manual proxy into in-memory GSettings, starts the fake runner with launch_runner and
 * asks it over relay_call for the environment it sees. The fake runner reports its own variables
 * under "env", so the checks cover what the child process really received. The settings have to be
 * in place before the launch.
 */
#include "agent/agent_state.hpp"
#include "platform/proxy_route.hpp"
#include "temp_dir.hpp"

#include <chrono>
#include <future>
#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace tovrin;
using namespace tovrin::agent;

// A runner started under GNOME's manual proxy settings (GSettings in memory) gets them as
// the variables its tools read.
TEST(RunnerProxyLaunch, TheDesktopsProxyReachesTheRunner) {
    // Proxy variables inherited from the shell running the tests could otherwise satisfy or spoil
    // the checks below.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
        ::unsetenv(name);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    ::unsetenv("FAKE_RUNNER");
    // GIO picks its default settings backend once per process, so GSETTINGS_BACKEND has to be set
    // before the first g_settings_new.
    g_autoptr(GSettings) proxy = g_settings_new("org.gnome.system.proxy");
    g_autoptr(GSettings) http = g_settings_new("org.gnome.system.proxy.http");
    g_autoptr(GSettings) https = g_settings_new("org.gnome.system.proxy.https");
    g_settings_set_string(http, "host", "proxy.test");
    g_settings_set_int(http, "port", 3128);
    g_settings_set_string(https, "host", "proxy.test");
    // A port other than the http one shows if the two settings get swapped.
    g_settings_set_int(https, "port", 3129);
    g_settings_set_enum(proxy, "mode", 1); // manual

    test::TempDir root;
    auto launched =
        launch_runner("proxy", FAKE_RUNNER_BIN, "bridge", root.path().string(), {}, {}, {});
    ASSERT_TRUE(launched) << launched.error();
    std::promise<json> answer;
    ASSERT_TRUE(
        relay_call(*launched->runner, "r1", json::object(),
                   [&answer](std::optional<json> a) { answer.set_value(a.value_or(json())); }));
    auto got = answer.get_future();
    // The bounded wait turns a runner that never answers into a failure instead of a hang.
    ASSERT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    json env = got.get()["env"];
    terminate_runner(std::move(launched->runner));
    EXPECT_EQ(env["http_proxy"], "http://proxy.test:3128");
    EXPECT_EQ(env["HTTPS_PROXY"], "http://proxy.test:3129");
    EXPECT_EQ(env["no_proxy"], platform::loopback_no_proxy);
}

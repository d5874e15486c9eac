/*
 * Gives a runner's environment the desktop's proxy settings. add_desktop_proxy asks the resolver
 * about the service host over http and over https and hands both answers to with_desktop_proxy,
 * which edits a GLib copy of the entries and returns a new list. Proxy addresses are written only
 * when no proxy variable holds a value; the loopback exemption is written either way.
 */
#include "agent/runner_proxy.hpp"

#include "core/config.hpp"
#include "core/env.hpp"
#include "platform/proxy_resolver.hpp"
#include "platform/proxy_route.hpp"

#include <algorithm>
#include <glib.h>
#include <optional>
#include <string_view>

namespace tovrin::agent {

namespace {

// Percent-encodes what would end a user name or password early inside a URL, such as ":", "@" and
// "/", and non-ASCII bytes too.
std::string escaped(const std::string& text) {
    g_autofree char* e =
        g_uri_escape_string(text.c_str(), G_URI_RESERVED_CHARS_SUBCOMPONENT_DELIMITERS, FALSE);
    return e;
}

// The first proxy of the answers as a variable's value, credentials included.
std::optional<std::string> first_proxy(const std::vector<std::string>& answers) {
    for (const auto& route : platform::proxy_routes(answers)) {
        if (route.direct())
            continue;
        if (route.user.empty() && route.password.empty())
            return route.proxy;
        const size_t host = route.proxy.find("://") + 3;
        return route.proxy.substr(0, host) + escaped(route.user) + ":" + escaped(route.password) +
               "@" + route.proxy.substr(host);
    }
    return std::nullopt;
}

} // namespace

std::vector<std::string> with_desktop_proxy(const std::vector<std::string>& env,
                                            const std::vector<std::string>& http_answers,
                                            const std::vector<std::string>& https_answers) {
    g_auto(GStrv) vars = environ_of(env);
    auto set = [&vars](const char* name, const std::string& value) {
        // g_environ_setenv takes over the old array and may move it, so its result has to replace
        // vars.
        vars = g_environ_setenv(vars, name, value.c_str(), TRUE);
    };
    // A variable set to the empty string counts as unset here.
    const bool own = std::any_of(
        platform::proxy_variables.begin(), platform::proxy_variables.end(), [&vars](auto name) {
            const gchar* v = g_environ_getenv(vars, std::string(name).c_str());
            return v && *v;
        });
    if (!own) {
        if (auto http = first_proxy(http_answers)) {
            set("http_proxy", *http);
            set("HTTP_PROXY", *http);
        }
        if (auto https = first_proxy(https_answers)) {
            set("https_proxy", *https);
            set("HTTPS_PROXY", *https);
        }
    }
    const gchar* no_proxy = g_environ_getenv(vars, "no_proxy");
    // The upper-case form is read only when the lower-case one is absent, not when it is empty.
    if (!no_proxy)
        no_proxy = g_environ_getenv(vars, "NO_PROXY");
    // no_proxy points into vars, whose strings the first set may free, so both names are written
    // from this std::string.
    const std::string covered = platform::covering_loopback(no_proxy ? no_proxy : "");
    set("no_proxy", covered);
    set("NO_PROXY", covered);
    return strings_of(vars);
}

void add_desktop_proxy(std::vector<std::string>& env) {
    const std::string host(config::service_host());
    // A failed lookup becomes an empty list, which sets no proxy variable.
    auto answers = [](const std::string& url) {
        auto a = platform::desktop_proxies(url);
        return a ? *a : std::vector<std::string>{};
    };
    env =
        with_desktop_proxy(env, answers("http://" + host + "/"), answers("https://" + host + "/"));
}

} // namespace tovrin::agent

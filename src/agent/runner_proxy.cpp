#include "agent/runner_proxy.hpp"

#include "core/config.hpp"
#include "platform/proxy_resolver.hpp"
#include "platform/proxy_route.hpp"

#include <algorithm>
#include <glib.h>
#include <optional>
#include <string_view>

namespace tovrin {

namespace {

std::optional<std::string> value_of(const std::vector<std::string>& env, std::string_view name) {
    for (const auto& e : env)
        if (e.size() > name.size() && e.starts_with(name) && e[name.size()] == '=')
            return e.substr(name.size() + 1);
    return std::nullopt;
}

void set(std::vector<std::string>& env, std::string_view name, const std::string& value) {
    std::string entry = std::string(name) + "=" + value;
    for (auto& e : env)
        if (e.starts_with(std::string(name) + "=")) {
            e = std::move(entry);
            return;
        }
    env.push_back(std::move(entry));
}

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

std::vector<std::string> with_desktop_proxy(std::vector<std::string> env,
                                            const std::vector<std::string>& http_answers,
                                            const std::vector<std::string>& https_answers) {
    const bool own = std::any_of(platform::proxy_variables.begin(), platform::proxy_variables.end(),
                                 [&env](auto name) {
                                     auto v = value_of(env, name);
                                     return v && !v->empty();
                                 });
    if (!own) {
        if (auto http = first_proxy(http_answers)) {
            set(env, "http_proxy", *http);
            set(env, "HTTP_PROXY", *http);
        }
        if (auto https = first_proxy(https_answers)) {
            set(env, "https_proxy", *https);
            set(env, "HTTPS_PROXY", *https);
        }
    }
    auto no_proxy = value_of(env, "no_proxy");
    if (!no_proxy)
        no_proxy = value_of(env, "NO_PROXY");
    const std::string covered = platform::covering_loopback(no_proxy.value_or(""));
    set(env, "no_proxy", covered);
    set(env, "NO_PROXY", covered);
    return env;
}

void add_desktop_proxy(std::vector<std::string>& env) {
    const std::string host(config::service_host());
    auto answers = [](const std::string& url) {
        auto a = platform::desktop_proxies(url);
        return a ? *a : std::vector<std::string>{};
    };
    env = with_desktop_proxy(std::move(env), answers("http://" + host + "/"),
                             answers("https://" + host + "/"));
}

} // namespace tovrin

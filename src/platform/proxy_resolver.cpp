/*
 * Finds the proxies for a URL through GLib's default resolver, either blocking or through a
 * callback, and turns both outcomes into a result with the same helper. start_proxy_resolver has
 * to come first: it edits the environment before it makes the resolver, and changing variables
 * later could race with threads that read them.
 */
#include "platform/proxy_resolver.hpp"

#include "platform/proxy_route.hpp"

#include <algorithm>
#include <gio/gio.h>
#include <memory>

namespace tovrin::platform {

void start_proxy_resolver() {
    // The page's engine reads the variables too, and is to go to loopback straight as we do.
    const bool proxy_set =
        std::any_of(proxy_variables.begin(), proxy_variables.end(), [](std::string_view name) {
            const char* value = g_getenv(std::string(name).c_str());
            return value && *value;
        });
    if (proxy_set) {
        const char* own = g_getenv("no_proxy");
        // A no_proxy that is set but empty still counts, so NO_PROXY is then not consulted and the
        // list becomes loopback's entries alone.
        if (!own)
            own = g_getenv("NO_PROXY");
        const std::string covered = covering_loopback(own ? own : "");
        // `covered` is a copy made beforehand, as g_setenv may invalidate the string `own` points
        // to.
        g_setenv("no_proxy", covered.c_str(), TRUE);
        g_setenv("NO_PROXY", covered.c_str(), TRUE);
    }
    (void)g_proxy_resolver_get_default();
}

namespace {

Result<std::vector<std::string>> answers_of(char** answers, const GError* error) {
    if (!answers)
        return fail(error ? error->message : "proxy resolver failed");
    std::vector<std::string> out;
    for (char** a = answers; *a; ++a)
        out.emplace_back(*a);
    return out;
}

void on_found(GObject* resolver, GAsyncResult* result, gpointer data) {
    // Takes back the function allocated in desktop_proxies_async, so the cancelled path frees it
    // too.
    std::unique_ptr<ProxiesFound> found(static_cast<ProxiesFound*>(data));
    g_autoptr(GError) error = nullptr;
    g_auto(GStrv) answers =
        g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    (*found)(answers_of(answers, error));
}

} // namespace

Result<std::vector<std::string>> desktop_proxies(const std::string& url) {
    g_autoptr(GError) error = nullptr;
    g_auto(GStrv) answers =
        g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error);
    return answers_of(answers, error);
}

void desktop_proxies_async(const std::string& url, GCancellable* cancellable, ProxiesFound found) {
    g_proxy_resolver_lookup_async(g_proxy_resolver_get_default(), url.c_str(), cancellable,
                                  on_found, new ProxiesFound(std::move(found)));
}

} // namespace tovrin::platform

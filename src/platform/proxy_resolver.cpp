#include "platform/proxy_resolver.hpp"

#include <gio/gio.h>

namespace tovrin::platform {

void start_proxy_resolver() {
    (void)g_proxy_resolver_get_default();
}

Result<std::vector<std::string>> desktop_proxies(const std::string& url) {
    g_autoptr(GError) error = nullptr;
    g_auto(GStrv) answers =
        g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error);
    if (!answers)
        return fail(error ? error->message : "proxy resolver failed");
    std::vector<std::string> out;
    for (char** a = answers; *a; ++a)
        out.emplace_back(*a);
    return out;
}

} // namespace tovrin::platform

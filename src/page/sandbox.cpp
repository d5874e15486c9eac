#include "page/sandbox.hpp"

#include "core/log.hpp"

#include <glib.h>

namespace tovrin::page {

namespace {

// The namespaces WebKit asks bubblewrap for, tried on a program that does nothing.
bool bubblewrap_works() {
    const char* argv[] = {
        "bwrap", "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "--proc", "/proc",
        "--dev", "/dev",          "/bin/true",         nullptr};
    gint status = 0;
    g_autoptr(GError) error = nullptr;
    const bool ran =
        g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, nullptr, nullptr, &status, &error);
    if (!ran) {
        log::warning(std::string("web pages run without a sandbox: ") + error->message);
        return false;
    }
    if (!g_spawn_check_wait_status(status, nullptr)) {
        log::warning("web pages run without a sandbox: bubblewrap cannot start here");
        return false;
    }
    return true;
}

} // namespace

void sandbox_web_processes(WebKitWebContext* web) {
    if (bubblewrap_works())
        webkit_web_context_set_sandbox_enabled(web, TRUE);
}

} // namespace tovrin::page

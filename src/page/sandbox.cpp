/*
 * Tries bubblewrap once per process and turns on WebKit's sandbox for a context only if the trial
 * succeeds. The trial runs on its own thread where one can be had, and its result sits in one
 * shared future. Enabling the sandbox starts the trial if nothing has yet, then blocks for the
 * answer.
 */
#include "page/sandbox.hpp"

#include "core/log.hpp"

#include <future>
#include <glib.h>
#include <mutex>
#include <system_error>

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
    // bwrap may start and still fail to make a namespace, which shows only in its exit status.
    if (!g_spawn_check_wait_status(status, nullptr)) {
        log::warning("web pages run without a sandbox: bubblewrap cannot start here");
        return false;
    }
    return true;
}

// The future has no state until probe_sandbox_early has run, so get() must come after it.
std::shared_future<bool>& probe() {
    static std::shared_future<bool> answer;
    return answer;
}

} // namespace

void probe_sandbox_early() {
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            probe() = std::async(std::launch::async, bubblewrap_works);
        } catch (const std::system_error&) {
            // With no thread to be had, the trial runs inside the first get(), on the caller's
            // thread.
            probe() = std::async(std::launch::deferred, bubblewrap_works);
        }
    });
}

void sandbox_web_processes(WebKitWebContext* web) {
    probe_sandbox_early();
    if (probe().get())
        webkit_web_context_set_sandbox_enabled(web, TRUE);
}

} // namespace tovrin::page

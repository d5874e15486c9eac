/*
 * Opens addresses in the desktop's default programs from a detached thread, so that a slow handler
 * does not hold up the caller.
 */
#include "shell/external_open.hpp"

#include "core/log.hpp"
#include "navigation/policy.hpp"

#include <gio/gio.h>
#include <thread>

namespace tovrin::shell {

void open_external(std::string address) {
    open_external(std::vector<std::string>{std::move(address)});
}

void open_external(std::vector<std::string> addresses) {
    if (addresses.empty())
        return;
    try {
        // The list moves into the thread, which outlives this call.
        std::thread([addresses = std::move(addresses)] {
            for (const auto& address : addresses) {
                log::info("navigation handed out: " + navigation::scheme_and_host(address));
                // A failed launch does not stop the rest.
                g_app_info_launch_default_for_uri(address.c_str(), nullptr, nullptr);
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread could be started: the address is dropped like any failed open.
    }
}

} // namespace tovrin::shell

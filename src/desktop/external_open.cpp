#include "desktop/external_open.hpp"

#include "core/log.hpp"
#include "navigation/policy.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <gio/gio.h>
#include <system_error>

namespace tovrin::desktop {

void open_external(std::string address) {
    open_external(std::vector<std::string>{std::move(address)});
}

void open_external(std::vector<std::string> addresses) {
    if (addresses.empty())
        return;
    // One thread for every handoff, so addresses reach the desktop in the order the page
    // asked for them; it is never freed, so the app's exit does not wait for a handoff.
    try {
        static auto* handoffs = new asio::thread_pool(1);
        asio::post(*handoffs, [addresses = std::move(addresses)] {
            for (const auto& address : addresses) {
                log::info("navigation handed out: " + navigation::scheme_and_host(address));
                g_app_info_launch_default_for_uri(address.c_str(), nullptr, nullptr);
            }
        });
    } catch (const std::system_error&) {
        // No thread could be started: the address is dropped like any failed open.
    }
}

} // namespace tovrin::desktop

#include "shell/external_open.hpp"

#include <gio/gio.h>
#include <thread>

namespace tovrin::shell {

void open_external(std::string address) {
    try {
        std::thread([address = std::move(address)] {
            g_app_info_launch_default_for_uri(address.c_str(), nullptr, nullptr);
        }).detach();
    } catch (const std::system_error&) {
        // No thread could be started: the address is dropped like any failed open.
    }
}

} // namespace tovrin::shell

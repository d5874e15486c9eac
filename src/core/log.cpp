// Passes messages to GLib's structured log. The domain is defined before the includes because
// glib.h sets its own default when it finds none.
#define G_LOG_DOMAIN "Tovrin"
#include "core/log.hpp"

#include <glib.h>

namespace tovrin::log {

void info(const std::string& message) {
    // The message is an argument of "%s", so a percent sign in it is not taken as a format.
    g_log_structured(G_LOG_DOMAIN, G_LOG_LEVEL_INFO, "MESSAGE", "%s", message.c_str());
}

void warning(const std::string& message) {
    g_log_structured(G_LOG_DOMAIN, G_LOG_LEVEL_WARNING, "MESSAGE", "%s", message.c_str());
}

} // namespace tovrin::log

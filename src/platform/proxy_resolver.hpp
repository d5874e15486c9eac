#pragma once
// The desktop's proxy settings, through GLib's default resolver (GNOME's settings, a PAC
// file, the portal in a sandbox, or the *_proxy variables where the desktop has none).
#include "core/result.hpp"

#include <string>
#include <vector>

namespace tovrin::platform {

// Makes the resolver. Call once on the main thread at start: one made on a worker thread
// never sees a later change of the settings.
void start_proxy_resolver();

// The resolver's answers for `url` in its order ("direct://", "http://host:port"...), or
// its error text. Blocks while a PAC file is evaluated.
Result<std::vector<std::string>> desktop_proxies(const std::string& url);

} // namespace tovrin::platform

#pragma once
// The desktop's proxy settings, through GLib's default resolver (GNOME's settings, a PAC
// file, the portal in a sandbox, or the *_proxy variables where the desktop has none).
#include "core/result.hpp"

#include <functional>
#include <gio/gio.h>
#include <string>
#include <vector>

namespace tovrin::platform {

// Makes the resolver, and with proxy variables set makes no_proxy cover loopback for the
// page's engine too. Call once on the main thread at start, before other threads read the
// environment: a resolver made on a worker thread never sees a later change of the settings.
void start_proxy_resolver();

// The resolver's answers for `url` in its order ("direct://", "http://host:port"...), or
// its error text. Blocks while a PAC file is evaluated.
Result<std::vector<std::string>> desktop_proxies(const std::string& url);

using ProxiesFound = std::function<void(Result<std::vector<std::string>>)>;

// desktop_proxies without blocking: `found` runs later on the calling thread's main
// context, and never once `cancellable` is cancelled.
void desktop_proxies_async(const std::string& url, GCancellable* cancellable, ProxiesFound found);

} // namespace tovrin::platform

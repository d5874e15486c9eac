#pragma once
#include "commands/context.hpp"

#include <webkit2/webkit2.h>

namespace tovrin::shell {

// Serves tovrin-ipc://localhost/<command>: the permission check, then dispatch.
void register_ipc_scheme(WebKitWebContext* web, Context& ctx, WebKitWebView*& main_view);

// Serves the shell's local content on tovrin://localhost/.
void register_local_content(WebKitWebContext* web);

} // namespace tovrin::shell

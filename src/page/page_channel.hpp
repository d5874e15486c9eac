#pragma once
#include "commands/context.hpp"

#include <webkit2/webkit2.h>

namespace tovrin::page {

// Serves the commands the page calls through the web-process extension: each call is a
// user message to `main_view` carrying the calling frame's facts, checked here before
// dispatch. Messages to any other view are not served.
void serve_page_channel(WebKitWebView* main_view, commands::Context& ctx);

} // namespace tovrin::page

#pragma once
#include <webkit2/webkit2.h>

namespace tovrin::page {

// Serves the shell's local content on tovrin://localhost/.
void register_local_content(WebKitWebContext* web);

} // namespace tovrin::page

#pragma once
#include "core/result.hpp"

#include <string>
#include <webkit2/webkit2.h>

namespace tovrin::page {

// The web-process extension travels inside this executable, so that the app stays one
// file and the two can never mismatch. It is written to a private runtime folder named
// by its digest, and checked, before WebKit is told where it is. Returns that folder.
Result<std::string> install_page_extension();

// Has every web process of `web` load the extension from `folder`, which a sandboxed
// web process sees read-only.
void use_page_extension(WebKitWebContext* web, const std::string& folder);

} // namespace tovrin::page

#pragma once
#include <webkit2/webkit-web-extension.h>

namespace tovrin::webext {

// Rewrites a main-document request to a foreign http(s) address, before it leaves, to the
// refusal scheme: the load fails in the window, which hands the address out. Catches
// what the page's guard script cannot see: a child frame navigating the top, and server
// redirects.
void guard_main_document(WebKitWebPage* page, bool dev);

} // namespace tovrin::webext

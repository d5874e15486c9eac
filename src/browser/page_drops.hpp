#pragma once
// A drop where the page does not take it does nothing: the engine's load of the dropped
// address is refused before the navigation guard sees it (and would hand a file to the
// desktop). A page that takes drops still gets them.
#include <webkit2/webkit2.h>

namespace tovrin::browser {

// Before the navigation guard, so that its decisions come first.
void refuse_drop_loads(WebKitWebView* view);

} // namespace tovrin::browser

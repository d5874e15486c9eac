#pragma once
// Only the page's top document may ask for a permission. The engine tells the window
// neither the frame nor the origin a request comes from, so a frame's own ways of asking
// are refused here, in the frame, before any of its scripts runs.
#include <webkit2/webkit-web-extension.h>

namespace tovrin::webext {

// Makes the frame's notification, location, camera, microphone and clipboard requests
// fail as a refusal does; for a frame that is not the main frame.
void refuse_frame_permissions(WebKitFrame* frame, WebKitScriptWorld* world);

} // namespace tovrin::webext

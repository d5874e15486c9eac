#pragma once
#include <webkit2/webkit-web-extension.h>

namespace tovrin::webext {

// Defines window.__TOVRIN_IPC__.invoke(cmd, args, opts) in `frame`'s main world. Each call
// goes to the window as a user message carrying the frame's facts; the promise resolves
// with the JSON answer or an ArrayBuffer, or rejects with the failure text.
void install_entry_point(WebKitWebPage* page, WebKitFrame* frame, WebKitScriptWorld* world);

} // namespace tovrin::webext

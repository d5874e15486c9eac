#pragma once
// The first sign in this web process that a person starts with the page (a key or a
// pointer button pressed, a field focused), told to the window once, so that what only
// typing needs (the spelling dictionaries) waits until then.
#include <webkit2/webkit-web-extension.h>

namespace tovrin::webext {

// Where `first_use_message` goes; set once, when the extension starts.
void tell_first_use_to(WebKitWebExtension* extension);

// Watches `frame`'s document, from its start, for a key or pointer press, or focus on or
// input into a text field, a text area or editable content; the first anywhere in the
// process sends `first_use_message`.
void watch_first_use(WebKitFrame* frame, WebKitScriptWorld* world);

} // namespace tovrin::webext

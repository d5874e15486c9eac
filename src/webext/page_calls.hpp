#pragma once
// The page's calls on their way to the window and the answers on their way back. The
// page's side batches the calls of one turn into one JSON text; answers come in messages
// of their own, several at once when they finished together.
#include "platform/shared_memory.hpp"

#include <optional>
#include <string>
#include <webkit2/webkit-web-extension.h>

namespace tovrin::webext {

// Calls of one frame, as protocol.hpp says.
struct Batch {
    guint64 token = 0;
    std::string calls;
    guint count = 0;
    bool main_frame = false;
    std::string frame_uri;
    std::optional<platform::SharedMemory> body; // a raw body, sealed, of the call
    double body_id = 0;                         // with this id
};

// Answers to `page`'s calls are taken from its user messages from now on.
void take_answers(WebKitWebPage* page);

// Sends the batch. `receive`, the page's function that settles the calls, is held while
// any call of its frame is unanswered, and no longer, so that it keeps no document alive.
void send_calls(WebKitWebPage* page, Batch batch, JSCValue* receive);

} // namespace tovrin::webext

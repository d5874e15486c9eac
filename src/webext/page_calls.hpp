#pragma once
// The page's calls on their way to the window and back. Calls made during one turn of the
// page's event loop go in one message when the turn ends; answers come in messages of
// their own, several at once when they finished together, and settle their promises.
#include "platform/shared_memory.hpp"

#include <optional>
#include <string>
#include <webkit2/webkit-web-extension.h>

namespace tovrin::webext {

struct CallRequest {
    std::string command;
    std::string args;    // JSON text; empty with a raw body
    std::string headers; // a JSON object
    bool main_frame = false;
    std::string frame_uri;
    std::optional<SharedMemory> body; // a raw body, sealed
};

// What settles the page's promise; holds its references.
class Settler {
public:
    Settler(JSCContext* context, JSCValue* resolve, JSCValue* reject);
    ~Settler();
    Settler(Settler&& o) noexcept;
    Settler(const Settler&) = delete;
    Settler& operator=(const Settler&) = delete;
    Settler& operator=(Settler&&) = delete;

    JSCContext* context() const { return context_; }
    void resolve(JSCValue* value) const;
    void reject(const std::string& text) const;

private:
    JSCContext* context_;
    JSCValue* resolve_;
    JSCValue* reject_;
};

// Answers to `page`'s calls are taken from its user messages from now on.
void take_answers(WebKitWebPage* page);

// Sends the call when the page's turn ends.
void queue_call(WebKitWebPage* page, CallRequest request, Settler settler);

} // namespace tovrin::webext

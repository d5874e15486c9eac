#pragma once
// What the shell hands to the command surface, and what comes back.
#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/bytes.hpp"

#include <functional>
#include <map>
#include <string>
#include <variant>

namespace tovrin::commands {

// Header names are lower case.
using Headers = std::map<std::string, std::string>;

struct Invocation {
    std::string command;
    // Named arguments (a JSON object), or a raw body.
    std::variant<json, platform::Bytes> body = json::object();
    Headers headers;
    // The caller takes binary answers as MemoryAndFiles too (the page channel does).
    bool files_may_pass = false;
    // The caller takes a long file list in parts ahead of the answer (the page channel
    // does): JSON arrays, in order, from the thread that completes the call.
    std::function<void(std::string)> parts = {};
};

struct Reply {
    bool binary = false;
    std::string data;      // JSON text, when not binary
    platform::Bytes bytes; // when binary

    template <class J> static Reply value(const J& v) { return {false, compact(v), {}}; }
    static Reply value(std::nullptr_t) { return {false, "null", {}}; }
    static Reply value(const char* s) { return {false, compact(json(s)), {}}; }
    static Reply json_text(std::string text) { return {false, std::move(text), {}}; }
    static Reply raw(platform::Bytes b) { return {true, {}, std::move(b)}; }
};

using Outcome = Result<Reply>;
// Called exactly once, from any thread.
using Completion = std::function<void(Outcome)>;

} // namespace tovrin::commands

#pragma once
// What the web-process extension and the window say to each other.
//
// The extension sends a frame's calls in the user message `calls_message`, no reply
// expected, with parameters (token t, calls s, main_frame b, frame_uri s): `token` names
// the frame's entry point; `calls` is a JSON array of the calls made during one turn of
// the page, in order, each {"id", "command", "args" | "body", "headers", "files"?}:
// `args` the JSON arguments, or `body` the index of a raw body's sealed memfd among the
// message's descriptors; `headers` a JSON object; `files` false when a binary answer
// must not come as memory and files. The frame facts come from the engine.
//
// The window answers in `answers_message` to the page, with parameters
// (token t, count u, answers s, id t, memory i, spans a(tt)): either `count` answers
// finished together, as the JSON array `answers` of {"id", "value"} or {"id", "error"}
// (memory -1), or the binary answer of call `id` (count 1): a sealed memfd, the message's
// descriptor at index `memory`, and for each span (at, length) the next descriptor, a file
// whose bytes go there in the whole (see MemoryAndFiles). When a file no longer holds its
// length, the extension asks again with "files": false.
//
// At start the extension gets (dev b): whether development mode is on.
#include <string_view>

namespace tovrin::webext {

inline constexpr const char* calls_message = "tovrin.calls";
inline constexpr const char* answers_message = "tovrin.answers";
inline constexpr const char* calls_format = "(tsbs)";
inline constexpr const char* answers_format = "(tustia(tt))";
inline constexpr const char* init_format = "(b)";

} // namespace tovrin::webext

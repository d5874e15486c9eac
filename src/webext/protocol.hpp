#pragma once
// What the web-process extension and the window say to each other.
//
// The extension sends a frame's calls in the user message `calls_message`, no reply
// expected, with parameters (token t, calls s, main_frame b, frame_uri s): `token` names
// the frame's entry point; `calls` holds the calls made during one turn of the page, in
// order, four lines each: "<id> <files> <body>", the command as a JSON string, the
// headers as a JSON object, the JSON arguments (empty with a raw body). `files` is 0 when
// a binary answer must not come as memory and files; `body` is the index of a raw body's
// sealed memfd among the message's descriptors, or -1. JSON text holds no line break, and
// each part is parsed alone, so that one call's unreadable text fails that call only.
// The frame facts come from the engine.
//
// The window answers in `answers_message` to the page, with parameters
// (token t, count u, answers s, id t, memory i, spans a(tt)): either `count` answers
// finished together, as the JSON array `answers` of {"id", "value"} or {"id", "error"}
// (memory -1), or one answer of call `id` (count 1) in a sealed memfd, the message's
// descriptor at index `memory`: with `answers` "json", a large JSON value, its text ended
// by a NUL byte; with `answers` "", a binary answer, and for each span (at, length) the
// next descriptor, a file whose bytes go there in the whole (see MemoryAndFiles). When a
// file no longer holds its length, or is not in memory yet, the extension asks again with
// "files": false.
//
// A call's answer may come in parts ahead of it (count 0, answers "part", memory as for
// "json"): each a JSON array of the first elements of the answer's "files" not sent yet;
// the answer's own "files" holds the rest.
//
// At start the extension gets (dev b): whether development mode is on.
//
// The first time a person starts with a page of the process (first_use.hpp), the
// extension sends the context `first_use_message`, without parameters.
#include <string_view>

namespace tovrin::webext {

inline constexpr const char* calls_message = "tovrin.calls";
inline constexpr const char* answers_message = "tovrin.answers";
inline constexpr const char* calls_format = "(tsbs)";
inline constexpr const char* answers_format = "(tustia(tt))";
inline constexpr const char* init_format = "(b)";
inline constexpr const char* first_use_message = "tovrin.first-use";
inline constexpr const char* json_in_memory = "json";
inline constexpr const char* json_part = "part";

} // namespace tovrin::webext

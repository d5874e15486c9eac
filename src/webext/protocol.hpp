#pragma once
// What the web-process extension and the window say to each other.
//
// The extension sends the page's calls in the user message `calls_message`, no reply
// expected: the calls made during one turn of the page's event loop, in order, each
// (id t, command s, raw b, args s, headers s, main_frame b, frame_uri s, files_ok b, body i).
// `args` is JSON text, empty when the body is raw; a raw body is a sealed memfd, the
// message's descriptor at index `body` (-1 without). `headers` is a JSON object. The frame
// facts come from the engine. `files_ok`: a binary answer may come as memory and files.
//
// The window sends answers in `answers_message` to the page, those finished together in
// one message, in the order they finished, each (id t, ok b, binary b, text s, memory i,
// spans a(tt)): the answer's JSON text or the failure text; a binary answer is a sealed
// memfd, the message's descriptor at index `memory`, and for each span (at, length) the
// next descriptor is a file whose bytes go there in the whole (see MemoryAndFiles). When a
// file no longer holds its length, the extension asks again with `files_ok` false.
//
// At start the extension gets (dev b): whether development mode is on.
#include <string_view>

namespace tovrin::webext {

inline constexpr const char* calls_message = "tovrin.calls";
inline constexpr const char* answers_message = "tovrin.answers";
inline constexpr const char* call_format = "(tsbssbsbi)";
inline constexpr const char* calls_format = "(a(tsbssbsbi))";
inline constexpr const char* answers_format = "(a(tbbsia(tt)))";
inline constexpr const char* init_format = "(b)";

} // namespace tovrin::webext

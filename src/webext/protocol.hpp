#pragma once
// What the web-process extension and the window say to each other.
//
// A command call is the user message `invoke_message` with parameters
// (command s, raw b, args s, headers s, main_frame b, frame_uri s, files_ok b): `args` is
// JSON text, empty when the body is raw; a raw body is a sealed memfd, the first
// descriptor of the message. `headers` is a JSON object. The frame facts come from the
// engine. `files_ok`: a binary answer may come as memory and files.
//
// The reply carries (ok b, binary b, text s, spans a(tt)): the answer's JSON text or the
// failure text; a binary answer is a sealed memfd, the first descriptor of the reply,
// and for each span (at, length) one more descriptor, of a file whose bytes go there in
// the whole (see MemoryAndFiles). When a file no longer holds its length, the extension
// asks again with `files_ok` false.
//
// At start the extension gets (dev b): whether development mode is on.
#include <string_view>

namespace tovrin::webext {

inline constexpr const char* invoke_message = "tovrin.invoke";
inline constexpr const char* reply_message = "tovrin.reply";
inline constexpr const char* invoke_format = "(sbssbsb)";
inline constexpr const char* reply_format = "(bbsa(tt))";
inline constexpr const char* init_format = "(b)";

} // namespace tovrin::webext

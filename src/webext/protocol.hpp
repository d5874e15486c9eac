#pragma once
// What the web-process extension and the window say to each other.
//
// A command call is the user message `invoke_message` with parameters
// (command s, raw b, args s, headers s, main_frame b, frame_uri s): `args` is JSON text,
// empty when the body is raw; a raw body is a sealed memfd, the first descriptor of the
// message. `headers` is a JSON object. The frame facts come from the engine.
//
// The reply carries (ok b, binary b, text s): the answer's JSON text or the failure
// text; a binary answer is a sealed memfd, the first descriptor of the reply.
//
// At start the extension gets (dev b): whether development mode is on.
#include <string_view>

namespace tovrin::webext {

inline constexpr const char* invoke_message = "tovrin.invoke";
inline constexpr const char* reply_message = "tovrin.reply";
inline constexpr const char* invoke_format = "(sbssbs)";
inline constexpr const char* reply_format = "(bbs)";
inline constexpr const char* init_format = "(b)";

} // namespace tovrin::webext

#pragma once
// The protocol's error words: short English texts the page receives and may match, so
// each is written once. Sentences the user reads are Russian and stay where they are made.

namespace tovrin::error_words {

inline constexpr const char* forbidden = "forbidden";
inline constexpr const char* unknown_folder = "unknown folder";
inline constexpr const char* missing = "missing";
inline constexpr const char* bad_path = "bad path";
inline constexpr const char* blocked = "blocked";
inline constexpr const char* symlink = "symlink";
inline constexpr const char* not_a_dir = "not a dir";
inline constexpr const char* is_a_dir = "is a dir";
inline constexpr const char* not_a_file = "not a file";
inline constexpr const char* unknown_path = "unknown path";
inline constexpr const char* no_id = "no id";
inline constexpr const char* no_path = "no path";
inline constexpr const char* raw_body_expected = "raw body expected";
inline constexpr const char* unreadable_body = "cannot read the body";
inline constexpr const char* agent_not_started = "agent not started";
inline constexpr const char* agent_stopped = "agent stopped";
inline constexpr const char* clips_not_started = "clips not started";
inline constexpr const char* clips_stopped = "clips stopped";
inline constexpr const char* request_not_object = "request must be a JSON object or null";

} // namespace tovrin::error_words

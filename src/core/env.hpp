#pragma once
#include <glib.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

bool valid_utf8(std::string_view text);
// Replaces invalid UTF-8 sequences with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name);

// A list of "NAME=value" in the form GLib edits (g_environ_setenv, g_environ_getenv): ended
// by NULL, freed with g_strfreev. And back.
GStrv environ_of(const std::vector<std::string>& env);
std::vector<std::string> strings_of(const gchar* const* env);

// Development mode: TOVRIN_DEV exactly "1", read afresh at every call.
bool dev_mode();

} // namespace tovrin

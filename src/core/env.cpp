/*
 * Checks text for UTF-8 and converts environment lists between C++ strings and GLib's form.
 * lossy_utf8 and env_text both rest on valid_utf8: the first repairs what it rejects, the second
 * reports it as absent.
 */
#include "core/env.hpp"

#include <cstdlib>
#include <glib.h>

namespace tovrin {

bool valid_utf8(std::string_view text) {
    // GLib refuses embedded NULs; they are valid UTF-8, so check around them.
    size_t start = 0;
    // `<=` lets a trailing NUL end in an empty last piece: for "a\0" the pieces are "a" and, with
    // start at 2, "".
    while (start <= text.size()) {
        size_t nul = text.find('\0', start);
        std::string_view piece =
            text.substr(start, nul == std::string_view::npos ? nul : nul - start);
        if (!g_utf8_validate(piece.data(), static_cast<gssize>(piece.size()), nullptr))
            return false;
        if (nul == std::string_view::npos)
            break;
        start = nul + 1;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    if (valid_utf8(bytes))
        return std::string(bytes);
    g_autofree gchar* fixed = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    return fixed;
}

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name); // NOLINT(concurrency-mt-unsafe): nothing calls setenv
    if (!v || !valid_utf8(v))
        return std::nullopt;
    return std::string(v);
}

GStrv environ_of(const std::vector<std::string>& env) {
    // One slot more than the entries, zeroed by g_new0, so the list ends in NULL even when `env`
    // is empty.
    GStrv list = g_new0(gchar*, env.size() + 1);
    for (size_t i = 0; i < env.size(); ++i)
        list[i] = g_strdup(env[i].c_str());
    return list;
}

std::vector<std::string> strings_of(const gchar* const* env) {
    std::vector<std::string> out;
    // A null list gives an empty vector, as an empty one does.
    for (; env && *env; ++env)
        out.emplace_back(*env);
    return out;
}

bool dev_mode() {
    const char* v =
        std::getenv("TOVRIN_DEV"); // NOLINT(concurrency-mt-unsafe): nothing calls setenv
    return v && std::string_view(v) == "1";
}

} // namespace tovrin

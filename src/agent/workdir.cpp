// agent_workdir: a fresh task folder under Downloads/Tovrin, registered.
#include "agent/workdir.hpp"
#include "commands/error_words.hpp"

#include "agent/commands.hpp"
#include "core/env.hpp"
#include "folder/registry.hpp"
#include "platform/dirs.hpp"

#include <glib.h>
#include <sys/stat.h>

namespace tovrin::agent {

namespace fs = std::filesystem;

namespace {

constexpr const char* default_task_name = "Задача";
// Counted in code points, not bytes: 60 Cyrillic letters take 120 bytes.
constexpr size_t max_name_chars = 60;
constexpr int max_candidates = 999;

// Path separators, other punctuation that some file systems refuse, and the control characters,
// DEL and U+0080 to U+009F included.
bool replaced_char(gunichar c) {
    return c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
           c == '>' || c == '|' || c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

} // namespace

// Replaces characters first, then trims, then cuts to length. " ..a/b " becomes " ..a_b ", and
// trimming leaves "a_b". A tab is a control character, so it turns into "_" and is not trimmed as
// space.
std::string clean_task_name(std::string_view name) {
    // The g_utf8 functions below need valid UTF-8, which a page's text may not be.
    std::string text = lossy_utf8(name);
    std::vector<gunichar> chars;
    for (const char* p = text.c_str(); p < text.c_str() + text.size(); p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        chars.push_back(replaced_char(c) ? '_' : c);
    }
    size_t begin = 0, end = chars.size();
    // Trimming and dropping leading dots repeat until neither changes anything, so a
    // name of dots and spaces comes out empty rather than as " .".
    for (size_t before = SIZE_MAX; before != end - begin;) {
        // The loop ends after a pass that leaves the length as it was.
        before = end - begin;
        while (begin < end && g_unichar_isspace(chars[begin]))
            ++begin;
        while (end > begin && g_unichar_isspace(chars[end - 1]))
            --end;
        while (begin < end && chars[begin] == '.')
            ++begin;
    }
    end = std::min(end, begin + max_name_chars);
    std::string out;
    for (size_t i = begin; i < end; ++i) {
        // g_unichar_to_utf8 writes at most six bytes and no terminating zero, so the returned
        // length is what gets appended.
        char buf[6];
        out.append(buf, static_cast<size_t>(g_unichar_to_utf8(chars[i], buf)));
    }
    return out.empty() ? default_task_name : out;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): a row's body takes `done` by value
void agent_workdir(commands::Context& ctx, commands::Call& call, commands::Completion done) {
    auto base = platform::downloads_dir();
    if (!base)
        return done(fail(error_words::unknown_path));
    const fs::path task_root = *base / "Tovrin";
    const std::string clean = clean_task_name(call.str("name"));
    std::optional<fs::path> created;
    // Tries "Name", then "Name 2", up to "Name 999". The test and the creation are separate steps,
    // and create_directories accepts a folder that exists; the command's row runs this on the
    // dispatching thread, which keeps two calls from taking the same name.
    for (int n = 1; n <= max_candidates && !created; ++n) {
        fs::path candidate = task_root / (n == 1 ? clean : clean + " " + std::to_string(n));
        struct stat st {};
        // lstat, so that a dangling symlink also counts as a taken name.
        if (::lstat(candidate.c_str(), &st) == 0)
            continue;
        std::error_code ec;
        // Also creates the "Tovrin" folder when it is missing.
        fs::create_directories(candidate, ec);
        if (ec)
            return done(fail(sys_error_text(ec.value())));
        created = candidate;
    }
    if (!created)
        return done(fail("слишком много папок с таким названием"));
    auto canon = platform::canonical(*created);
    if (!canon)
        return done(fail(canon.error()));
    auto id = ctx.folders.register_folder(lossy_utf8(canon->string()));
    if (!id)
        return done(fail(id.error()));
    std::string last = lossy_utf8(canon->filename().string());
    ordered_json r;
    r["id"] = *id;
    // The name on disk, so the page sees the number when one was added.
    r["name"] = last.empty() ? clean : last;
    done(commands::Reply::value(r));
}

} // namespace tovrin::agent

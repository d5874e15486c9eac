/*
 * Decides which page-supplied names the folder commands accept. `split_relative` refuses malformed
 * paths as a whole, and its parts then go to the name filters, `may_write` for changes and
 * `is_secret_file` and `in_secret_dirs` for secrets. Table checks meet in `same_name_on_disk`,
 * which compares names as a file system might, while the patterns see the name as given. Nothing
 * here touches the disk, so links are not noticed.
 */
#include "folder/paths.hpp"

#include "commands/error_words.hpp"
#include "core/env.hpp"

#include <algorithm>
#include <glib.h>
#include <re2/re2.h>

namespace tovrin::folder {

namespace {

struct Patterns {
    // An extension does not free a reserved name: "con.txt" matches, "console" does not.
    RE2 reserved{R"((?i)^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\..*)?$)"};
    RE2 protected_file{
        R"((?i)^(\.envrc|\.env(\..*)?|\.npmrc|\.yarnrc(\.yml)?|\.pnpmfile\.cjs|\.bashrc|\.zshrc|\.profile|\.bash_profile|\.gitconfig|\.gitattributes|\.gitmodules|desktop\.ini|autorun\.inf)$)"};
    RE2 executable{
        R"((?i)\.(exe|bat|cmd|com|scr|ps1|vbs|vbe|js[ex]?|wsf|msi|lnk|reg|hta|app|command|desktop)$)"};
    // Exceptions to `executable`: "a.js" and "a.jsx" match both patterns and stay writable,
    // "a.jse" matches only the first and is refused.
    RE2 script_ok{R"((?i)\.(js|jsx|mjs|cjs)$)"};
    RE2 secret_file{
        R"((?i)^(\.env(\..*)?|.*\.(pem|key|p12|pfx|jks|keystore|ppk|kdbx|asc|gpg)|id_(rsa|dsa|ecdsa|ed25519)(\.pub)?|\.npmrc|\.pypirc|\.netrc|\.git-credentials|\.htpasswd|credentials(\.json)?|service[-_]?account.*\.json|.*firebase.*adminsdk.*\.json)$)"};
    RE2 env_example{R"((?i)^\.env\.(example|sample|template|dist|defaults)$)"};
};

// Compiled once, on first use, shared read-only by every thread.
const Patterns& patterns() {
    static const Patterns p;
    return p;
}

// The short-name rule below holds for entries of letters, digits, '_' and '-' after an
// optional leading dot: no extension, nothing that 8.3 names would drop or replace.
template <size_t N> consteval bool plain_entries(const std::array<std::string_view, N>& table) {
    for (std::string_view entry : table) {
        if (entry.empty() || entry == ".")
            return false;
        for (size_t i = entry.front() == '.' ? 1 : 0; i < entry.size(); ++i) {
            char c = entry[i];
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-';
            if (!plain)
                return false;
        }
    }
    return true;
}
// An entry that breaks the rule, such as one with an extension, stops the build instead of
// slipping past the short-name check.
static_assert(plain_entries(PROTECTED_NAMES) && plain_entries(IGNORED_NAMES) &&
              plain_entries(SECRET_DIRS));

bool equal_ascii_folded(std::string_view a, std::string_view b) {
    return std::ranges::equal(
        a, b, [](char x, char y) { return g_ascii_tolower(x) == g_ascii_tolower(y); });
}

// Windows paths and SMB shares drop trailing dots and spaces from a name.
std::string_view without_trailing_dots_and_spaces(std::string_view name) {
    // A name made only of dots and spaces finds nothing and becomes empty.
    size_t end = name.find_last_not_of(". ");
    return name.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// FAT and NTFS give an entry that is no valid 8.3 name itself (a leading dot, more than
// eight characters) a short name too: the first six characters after the dot, upper
// case, '~' and a digit, so ".git" is also "GIT~1".
bool is_short_name_of(std::string_view name, std::string_view entry) {
    // "dist" and "vendor" fit 8.3 as they are, so they have no short name to look for. The entry
    // must not be empty, or `front()` is undefined.
    if (entry.front() != '.' && entry.size() <= 8)
        return false;
    // "node_modules" gives "node_m", matched by "NODE_M~1"; ".ssh" gives "ssh", matched by
    // "SSH~1".
    std::string_view stem = entry.substr(entry.front() == '.' ? 1 : 0, 6);
    // The length comparison comes first because it keeps the index of '~' in range.
    return name.size() == stem.size() + 2 &&
           equal_ascii_folded(name.substr(0, stem.size()), stem) && name[stem.size()] == '~' &&
           name.back() >= '1' && name.back() <= '9';
}

template <size_t N>
bool in_table(const std::array<std::string_view, N>& table, std::string_view name) {
    return std::ranges::any_of(table,
                               [name](std::string_view e) { return same_name_on_disk(name, e); });
}

bool matches(const RE2& re, std::string_view name) {
    return RE2::PartialMatch(name, re);
}

// Two characters read as a base-16 number; a leading '+' sign is allowed ("+A" is 10).
int hex_pair(char a, char b) {
    int lo = g_ascii_xdigit_value(b);
    if (lo < 0)
        return -1;
    if (a == '+')
        return lo;
    int hi = g_ascii_xdigit_value(a);
    return hi < 0 ? -1 : hi * 16 + lo;
}

bool part_ok(std::string_view part) {
    if (part.empty() || part == "." || part == "..")
        return false;
    // The bytes are read as unsigned: where char is signed, those of non-ASCII letters would be
    // negative and count as control characters.
    for (unsigned char c : part)
        if (c == '\\' || c == ':' || c < 0x20)
            return false;
    return !is_reserved_name(part);
}

} // namespace

bool same_name_on_disk(std::string_view name, std::string_view entry) {
    name = without_trailing_dots_and_spaces(name);
    return equal_ascii_folded(name, entry) || is_short_name_of(name, entry);
}

bool is_reserved_name(std::string_view part) {
    return matches(patterns().reserved, part);
}

bool in_secret_dirs(std::string_view part) {
    return in_table(SECRET_DIRS, part);
}

Result<std::vector<std::string>> split_relative(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = text.find('/', start);
        // At the last part npos is passed as the length, which substr cuts to the end of the text.
        // A leading, doubled or trailing slash leaves an empty part and fails the path.
        std::string_view part =
            text.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (!part_ok(part))
            return fail(error_words::bad_path);
        parts.emplace_back(part);
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

// Example files are let through although the secret pattern covers them: ".env.local" is secret,
// ".env.example" is not.
bool is_secret_file(std::string_view name) {
    return matches(patterns().secret_file, name) && !matches(patterns().env_example, name);
}

bool may_write(const std::vector<std::string>& parts) {
    // Directories are held to all three tables, the last name not to the ignored ones or the
    // secret directories: a file called "build" may be written, "build/a.txt" may not.
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        if (in_table(PROTECTED_NAMES, parts[i]) || in_table(IGNORED_NAMES, parts[i]) ||
            in_table(SECRET_DIRS, parts[i]))
            return false;
    const std::string& name = parts.back();
    if (in_table(PROTECTED_NAMES, name) || is_secret_file(name) ||
        matches(patterns().protected_file, name))
        return false;
    if (!matches(patterns().executable, name))
        return true;
    return matches(patterns().script_ok, name);
}

Result<std::string> decode_path_header(std::string_view header) {
    std::string out;
    out.reserve(header.size());
    for (size_t i = 0; i < header.size(); ++i) {
        // An escape needs two characters after '%'. In "%41" they are there and give "A"; a
        // cut-off "%4" at the end is kept as it stands.
        if (header[i] == '%' && i + 2 < header.size()) {
            int value = hex_pair(header[i + 1], header[i + 2]);
            if (value < 0)
                return fail(error_words::bad_path);
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += header[i];
        }
    }
    // Checked on the whole text, since one character may span several escapes: "%C3%A9" is valid
    // only together.
    if (!valid_utf8(out))
        return fail(error_words::bad_path);
    return out;
}

} // namespace tovrin::folder

/*
 * Classifies git configuration keys and converts the small texts around them, working on strings
 * alone. Two tests ask whether a program may run: may_run_programs searches raw text for words and
 * can say yes too often, while runs_program judges one listed key by its section, subsection and
 * name. Both read the same rules table, so a new rule reaches both. parse_config_list turns git's
 * listing into entries, and quarantine_text writes entries back as configuration text.
 */
#include "agent/git_config_policy.hpp"

#include <algorithm>
#include <array>

namespace tovrin::agent {

namespace {

struct KeyParts {
    std::string_view section, subsection, name;
    // Tells an empty subsection from none at all; the view is empty in both cases.
    bool has_subsection = false;
};

// Section up to the first dot, name after the last: a subsection may hold dots.
KeyParts split_key(std::string_view key) {
    KeyParts p;
    // branch.a.b.merge splits into branch, a.b and merge. In core.pager the first and the last dot
    // are the same one, so there is no subsection. A key without a dot is all section.
    const size_t first = key.find('.'), last = key.rfind('.');
    if (first == std::string_view::npos)
        return {key, {}, {}, false};
    p.section = key.substr(0, first);
    p.name = key.substr(last + 1);
    if (last > first) {
        p.subsection = key.substr(first + 1, last - first - 1);
        p.has_subsection = true;
    }
    return p;
}

// Section and name must be written in lower case: they are compared exactly with keys as git lists
// them, and searched for in lower-cased text.
struct Rule {
    std::string_view section, name; // "*": any name
    enum { plain, sub, any } where; // without a subsection, with one, either
};

// Every key known to start a program, or to let a remote or a filter do so.
constexpr std::array rules = {
    Rule{"core", "fsmonitor", Rule::plain},
    Rule{"core", "hookspath", Rule::plain},
    Rule{"core", "sshcommand", Rule::plain},
    Rule{"core", "pager", Rule::plain},
    Rule{"core", "editor", Rule::plain},
    Rule{"core", "askpass", Rule::plain},
    Rule{"core", "gitproxy", Rule::plain},
    Rule{"core", "alternaterefscommand", Rule::plain},
    Rule{"diff", "external", Rule::plain},
    Rule{"diff", "command", Rule::sub},
    Rule{"diff", "textconv", Rule::sub},
    Rule{"filter", "*", Rule::any},
    Rule{"merge", "driver", Rule::sub},
    Rule{"gpg", "program", Rule::any},
    Rule{"gpg", "defaultkeycommand", Rule::sub},
    Rule{"credential", "helper", Rule::any},
    Rule{"sequence", "editor", Rule::plain},
    Rule{"uploadpack", "packobjectshook", Rule::plain},
    Rule{"remote", "uploadpack", Rule::sub},
    Rule{"remote", "receivepack", Rule::sub},
    Rule{"include", "*", Rule::any},
    Rule{"includeif", "*", Rule::any},
    Rule{"pager", "*", Rule::any},
    Rule{"alias", "*", Rule::any},
    Rule{"sendemail", "*", Rule::any},
    Rule{"difftool", "cmd", Rule::sub},
    Rule{"difftool", "path", Rule::sub},
    Rule{"mergetool", "cmd", Rule::sub},
    Rule{"mergetool", "path", Rule::sub},
    Rule{"browser", "cmd", Rule::sub},
    Rule{"browser", "path", Rule::sub},
    Rule{"man", "cmd", Rule::sub},
    Rule{"man", "path", Rule::sub},
    Rule{"web", "browser", Rule::plain},
    Rule{"interactive", "difffilter", Rule::plain},
    Rule{"submodule", "update", Rule::sub},
    Rule{"tar", "command", Rule::sub},
    Rule{"protocol", "allow", Rule::any},
};

bool matches(const Rule& r, const KeyParts& k) {
    if (r.section != k.section || (r.name != "*" && r.name != k.name))
        return false;
    // For a rule other than any, the key must have a subsection exactly when the rule is sub:
    // diff.png.command matches its rule, diff.command does not.
    return r.where == Rule::any || (r.where == Rule::sub) == k.has_subsection;
}

} // namespace

bool runs_program(std::string_view key) {
    const KeyParts k = split_key(key);
    return std::ranges::any_of(rules, [&k](const Rule& r) { return matches(r, k); });
}

bool names_included_file(std::string_view key) {
    const KeyParts k = split_key(key);
    return k.name == "path" && ((k.section == "include" && !k.has_subsection) ||
                                (k.section == "includeif" && k.has_subsection));
}

std::vector<ConfigEntry> parse_config_list(std::string_view listed) {
    std::vector<ConfigEntry> out;
    while (!listed.empty()) {
        const size_t end = listed.find('\0');
        std::string_view item = listed.substr(0, end);
        // The key ends at the first newline, and later ones belong to the value: a.b, newline, x,
        // newline, y gives the key a.b and a value of two lines.
        const size_t nl = item.find('\n');
        if (nl == std::string_view::npos)
            out.push_back({std::string(item), ""});
        else
            out.push_back({std::string(item.substr(0, nl)), std::string(item.substr(nl + 1))});
        if (end == std::string_view::npos)
            break;
        listed.remove_prefix(end + 1);
    }
    return out;
}

namespace {

std::string lower_case(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) {
        // ASCII letters alone are changed, so the result does not depend on the locale.
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return lower;
}

bool word_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// `word` standing alone: section and key names are whole words of letters, digits and '-'.
bool has_word(std::string_view lower, std::string_view word) {
    for (size_t at = lower.find(word); at != std::string_view::npos;
         at = lower.find(word, at + 1)) {
        const size_t end = at + word.size();
        // In includeif the word include is followed by a letter and does not stand alone, which is
        // why may_reference_files asks for both. In [include] the brackets bound the word.
        if ((at == 0 || !word_character(lower[at - 1])) &&
            (end == lower.size() || !word_character(lower[end])))
            return true;
    }
    return false;
}

} // namespace

bool may_reference_files(std::string_view text) {
    const std::string lower = lower_case(text);
    return has_word(lower, "include") || has_word(lower, "includeif") ||
           has_word(lower, "hookspath");
}

bool may_run_programs(std::string_view text) {
    const std::string lower = lower_case(text);
    return std::ranges::any_of(rules, [&lower](const Rule& r) {
        // A rule with a fixed name is searched by that name whatever the section, so the word path
        // anywhere in the text gives true. Such a false alarm costs one git run. A rule with * has
        // no name to search for and uses its section.
        return has_word(lower, r.name == "*" ? r.section : r.name);
    });
}

namespace {

std::string config_quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        // Escaping quotes, backslashes and newlines keeps a value on one line and within its
        // quotes, where # and ; do not start a comment.
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + '"';
}

} // namespace

std::string quarantine_text(const std::vector<ConfigEntry>& entries, std::string_view from) {
    std::string out = "# Moved by Tovrin from " + std::string(from) +
                      ": a runner's agent could write them. Git does not read this file.\n";
    for (const auto& e : entries) {
        // Each entry repeats its section header, so the order of entries is kept: filter.lfs.clean
        // with the value x becomes [filter "lfs"] and, on the next line, clean = "x".
        const KeyParts k = split_key(e.key);
        out += "[" + std::string(k.section);
        if (k.has_subsection)
            out += " " + config_quoted(k.subsection);
        out += "]\n\t" + std::string(k.name) + " = " + config_quoted(e.value) + "\n";
    }
    return out;
}

std::optional<std::string> gitdir_pointer(std::string_view text) {
    constexpr std::string_view prefix = "gitdir: ";
    if (!text.starts_with(prefix))
        return std::nullopt;
    text.remove_prefix(prefix.size());
    // Only line ends are stripped; a trailing space stays part of the path.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

std::filesystem::path config_path(std::string_view value, const std::filesystem::path& base,
                                  const std::filesystem::path& home) {
    std::filesystem::path p;
    if (value.starts_with("~/"))
        p = home / value.substr(2);
    else
        p = std::filesystem::path(value).is_absolute() ? std::filesystem::path(value)
                                                       : base / value;
    // Dots are folded in the text without asking the disk, so links stay unresolved: ../h taken
    // from /r/sub becomes /r/h.
    return p.lexically_normal();
}

bool lies_in(const std::filesystem::path& path, const std::filesystem::path& root) {
    // Compares whole components, not characters. For the root /a/b, the path /a/b/c gives c and is
    // in, /a/bc gives ../bc and is out, and the root itself gives a single dot and is in. A
    // relative path against an absolute root gives an empty result and counts as out.
    auto rel = path.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

bool active_hook(std::string_view name) {
    return !name.ends_with(".sample");
}

} // namespace tovrin::agent

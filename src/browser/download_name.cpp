/*
 * Reduces a suggested name to a single file name and numbers it until one is free. Shortening and
 * numbering share one rule for where the extension starts, so both change the part before it.
 */
#include "browser/download_name.hpp"

#include <array>

namespace tovrin::browser {

namespace {

// In bytes, not characters: 200 plus 6 for the number and 5 for the suffix makes 211.
constexpr size_t max_name_bytes = 200;

// Where the extension starts, or npos. A name that is all extension (".bashrc") has none.
size_t extension_start(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string_view::npos;
    static constexpr std::array compound = {".tar"};
    for (std::string_view inner : compound) {
        const std::string_view stem = name.substr(0, dot);
        // In "report.tar.gz" the last dot is at 10 and the result is 6, so ".tar.gz" stays whole.
        // In ".tar.gz" nothing precedes ".tar", so only ".gz" counts.
        if (stem.size() > inner.size() && stem.ends_with(inner))
            return dot - inner.size();
    }
    return dot;
}

// Cuts at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view s, size_t limit) {
    if (s.size() <= limit)
        return s;
    size_t end = limit;
    // s[end] is the first byte left out; while it is a continuation byte the cut would fall inside
    // a character. Two 2-byte letters with a limit of 3 are cut at 2.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end);
}

} // namespace

std::string safe_download_name(std::string_view suggested) {
    // Backslashes count too, and a name ending in a separator becomes empty and gets the fallback.
    if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
        suggested = suggested.substr(slash + 1);
    std::string out;
    for (char c : suggested)
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '_' : c;
    const size_t start = out.find_first_not_of(". ");
    out = start == std::string::npos ? std::string() : out.substr(start);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    if (out.empty())
        return std::string(fallback_download_name);
    // Room for " (999)" and ".part" within the file system's 255 bytes.
    const size_t ext = extension_start(out);
    // A tail over 100 bytes is not treated as an extension, which also keeps the subtraction below
    // from going under zero.
    if (ext == std::string::npos || out.size() - ext > max_name_bytes / 2)
        return std::string(cut_utf8(out, max_name_bytes));
    const std::string_view extension = std::string_view(out).substr(ext);
    return std::string(
               cut_utf8(std::string_view(out).substr(0, ext), max_name_bytes - extension.size())) +
           std::string(extension);
}

std::string numbered_name(std::string_view name, unsigned n) {
    if (n == 0)
        return std::string(name);
    const std::string number = " (" + std::to_string(n) + ")";
    const size_t ext = extension_start(name);
    if (ext == std::string_view::npos)
        return std::string(name) + number;
    return std::string(name.substr(0, ext)) + number + std::string(name.substr(ext));
}

std::optional<std::string> first_free_name(std::string_view name,
                                           const std::function<bool(const std::string&)>& taken,
                                           unsigned limit) {
    // Starts at 0, so the plain name is tried first; a limit of 0 gives nothing.
    for (unsigned n = 0; n < limit; ++n)
        if (auto candidate = numbered_name(name, n); !taken(candidate))
            return candidate;
    return std::nullopt;
}

} // namespace tovrin::browser

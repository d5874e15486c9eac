/*
 * Orders two semantic versions by their three core numbers, then by their pre-release identifiers.
 * Each text is first parsed in full, so a malformed one yields no order at all instead of a wrong
 * one. The parsed identifiers are views into the caller's text and are used only while
 * compare_versions runs.
 */
#include "update/version.hpp"

#include <charconv>
#include <string>
#include <vector>

namespace tovrin::update {

namespace {

struct Version {
    unsigned long long core[3] = {0, 0, 0};
    // Empty for a plain release.
    std::vector<std::string_view> pre;
};

bool numeric(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Empty pieces are kept, so "1..2" gives "1", "" and "2" and the caller can reject it.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos)
            return out;
        start = at + 1;
    }
}

std::optional<Version> parse(std::string_view text) {
    if (text.starts_with('v'))
        text.remove_prefix(1);
    // Cut before the dash is looked for, as metadata may hold one: "1.0.0+a-b" has no pre-release.
    text = text.substr(0, text.find('+')); // build metadata plays no part
    Version v;
    size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        v.pre = split(text.substr(dash + 1), '.');
        for (auto id : v.pre)
            if (id.empty())
                return std::nullopt;
        text = text.substr(0, dash);
    }
    auto parts = split(text, '.');
    if (parts.size() != 3)
        return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        // from_chars alone would accept "1x" as 1, stopping at the letter.
        if (!numeric(parts[i]))
            return std::nullopt;
        auto [p, ec] =
            std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), v.core[i]);
        // A number too large for the field makes the version malformed instead of wrapping.
        if (ec != std::errc())
            return std::nullopt;
    }
    return v;
}

int compare_ids(std::string_view a, std::string_view b) {
    bool na = numeric(a), nb = numeric(b);
    if (na && nb) {
        // Comparing length before digits puts 9 below 10 without converting, so long numbers
        // cannot overflow.
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    if (na != nb)
        return na ? -1 : 1; // numeric identifiers sort first
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

} // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
    auto va = parse(a), vb = parse(b);
    if (!va || !vb)
        return std::nullopt;
    for (int i = 0; i < 3; ++i)
        if (va->core[i] != vb->core[i])
            return va->core[i] < vb->core[i] ? -1 : 1;
    // With equal cores a release ranks above its pre-releases: 1.2.0 is newer than 1.2.0-rc.1.
    if (va->pre.empty() || vb->pre.empty())
        return va->pre.size() == vb->pre.size() ? 0 : (va->pre.empty() ? 1 : -1);
    for (size_t i = 0; i < std::min(va->pre.size(), vb->pre.size()); ++i)
        if (int c = compare_ids(va->pre[i], vb->pre[i]))
            return c;
    // When all shared identifiers match, the longer list is newer: 1.0.0-rc comes before
    // 1.0.0-rc.1.
    return va->pre.size() == vb->pre.size() ? 0 : (va->pre.size() < vb->pre.size() ? -1 : 1);
}

} // namespace tovrin::update

/*
 * Scans the map text once, joining neighbouring private anonymous read-write mappings into a run,
 * and returns the run that holds the address. It relies on the kernel listing mappings in
 * ascending order, so only the latest run has to be kept.
 */
#include "platform/memory_map.hpp"

#include <charconv>
#include <sstream>
#include <string>

namespace tovrin::platform {

namespace {

struct Mapping {
    AddressRange range;
    bool anonymous_rw = false;
};

// "begin-end perms offset dev inode [path]"
std::optional<Mapping> parse_line(std::string_view line) {
    Mapping m;
    const char* p = line.data();
    const char* end = p + line.size();
    auto begin = std::from_chars(p, end, m.range.begin, 16);
    if (begin.ec != std::errc() || begin.ptr == end || *begin.ptr != '-')
        return std::nullopt;
    auto last = std::from_chars(begin.ptr + 1, end, m.range.end, 16);
    if (last.ec != std::errc() || m.range.end <= m.range.begin)
        return std::nullopt;
    std::istringstream fields{std::string(last.ptr, end)};
    std::string perms, offset, device, inode, path;
    fields >> perms >> offset >> device >> inode >> path;
    // A label such as [heap] or [stack] fills `path`, so those mappings do not count.
    m.anonymous_rw = perms == "rw-p" && inode == "0" && path.empty();
    return m;
}

} // namespace

std::optional<AddressRange> anonymous_run_around(std::string_view maps, uintptr_t address) {
    std::optional<AddressRange> run;
    bool holds = false;
    while (!maps.empty()) {
        const size_t eol = maps.find('\n');
        const std::string_view line = maps.substr(0, eol);
        maps.remove_prefix(eol == std::string_view::npos ? maps.size() : eol + 1);
        auto m = parse_line(line);
        if (!m)
            continue;
        // Only touching ranges join: 1000-2000 and 2000-5000 become 1000-5000, while a gap starts
        // a new run.
        if (m->anonymous_rw && run && run->end == m->range.begin) {
            run->end = m->range.end;
        } else {
            // The run with the address can grow no further, so it is returned before being
            // overwritten.
            if (holds)
                return run;
            run = m->anonymous_rw ? std::optional(m->range) : std::nullopt;
        }
        holds = holds || (run && address >= m->range.begin && address < m->range.end);
    }
    return holds ? run : std::nullopt;
}

} // namespace tovrin::platform

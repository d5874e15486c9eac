/*
 * Feeds arbitrary bytes as a query to open_route_targets and traps on too many targets or on
 * invalid UTF-8; "a&b" may give two targets, an empty query one.
 */
#include "core/env.hpp"
#include "navigation/policy.hpp"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view query(reinterpret_cast<const char*>(data), size);
    auto targets = tovrin::navigation::open_route_targets(query);
    // One target at most per "&"-separated piece, each valid UTF-8.
    if (targets.size() > static_cast<size_t>(std::count(query.begin(), query.end(), '&')) + 1)
        __builtin_trap();
    for (const auto& t : targets)
        if (!tovrin::valid_utf8(t))
            __builtin_trap();
    return 0;
}

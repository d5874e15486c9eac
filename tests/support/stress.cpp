/*
 * Picks scenario sizes from the environment and prints their result lines.
 */
#include "stress.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tovrin::test {

bool stress_full() {
    const char* v = std::getenv("TOVRIN_STRESS");
    // Only the exact value "1" selects full size; unset or anything else means small.
    return v && std::string_view(v) == "1";
}

long stress_size(long small, long full) {
    return stress_full() ? full : small;
}

void stress_figure(const std::string& scenario, const std::string& size,
                   const std::string& figure) {
    std::printf("STRESS|%s|%s|%s\n", scenario.c_str(), size.c_str(), figure.c_str());
    std::fflush(stdout);
}

} // namespace tovrin::test

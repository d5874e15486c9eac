#pragma once
// Sizes for the scenarios that scripts/stress runs at full size: ordinary test runs use
// the small size, TOVRIN_STRESS=1 the full one. Each scenario prints one figure line,
// "STRESS|scenario|size|figure", that scripts/stress gathers into its table.
#include <string>

namespace tovrin::test {

bool stress_full();
long stress_size(long small, long full);
void stress_figure(const std::string& scenario, const std::string& size, const std::string& figure);

} // namespace tovrin::test

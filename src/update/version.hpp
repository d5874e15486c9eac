#pragma once
#include <optional>
#include <string_view>

namespace tovrin::update {

// Semantic versions ("v" prefix allowed): <0, 0, >0; nullopt when either is malformed.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

} // namespace tovrin::update

#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tovrin {

inline constexpr size_t WALK_LIMIT = 100000;

// The listing as compact JSON: {"files":[{"path","size","mtime"}...],"secrets":N,"more":B}.
std::string walk_folder(const std::filesystem::path& root, const std::vector<std::string>& ignore,
                        const std::vector<std::string>& secret_dirs, size_t limit = WALK_LIMIT);

} // namespace tovrin

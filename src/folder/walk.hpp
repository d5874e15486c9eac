#pragma once
#include <asio/thread_pool.hpp>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovrin {

inline constexpr size_t WALK_LIMIT = 100000;

// Tasks that list directories ahead of the calling thread, which lists too, so the walk
// ends even when the pool is busy.
struct WalkHelpers {
    asio::thread_pool::executor_type executor;
    size_t count;
};

// The listing as compact JSON: {"files":[{"path","size","mtime"}...],"secrets":N,"more":B},
// the same with or without helpers.
std::string walk_folder(const std::filesystem::path& root, const std::vector<std::string>& ignore,
                        const std::vector<std::string>& secret_dirs, size_t limit = WALK_LIMIT,
                        std::optional<WalkHelpers> helpers = std::nullopt);

} // namespace tovrin

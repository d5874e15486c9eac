#pragma once
#include <asio/thread_pool.hpp>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::folder {

inline constexpr size_t WALK_LIMIT = 100000;

// Tasks that list directories ahead of the calling thread, which lists too, so the walk
// ends even when the pool is busy.
struct WalkHelpers {
    asio::thread_pool::executor_type executor;
    size_t count;
};

// Files sent ahead of the answer while the walk goes on, so that the taker's parse overlaps
// it: each part a JSON array of the next files in order, sent once at least `min_bytes` of
// them are ready, on the thread that called walk_folder.
struct WalkParts {
    size_t min_bytes;
    std::function<void(std::string)> send;
};

// The listing as compact JSON: {"files":[{"path","size","mtime"}...],"secrets":N,"more":B},
// the same with or without helpers. With parts, "files" holds only those after the last
// part.
std::string walk_folder(const std::filesystem::path& root, const std::vector<std::string>& ignore,
                        const std::vector<std::string>& secret_dirs, size_t limit = WALK_LIMIT,
                        std::optional<WalkHelpers> helpers = std::nullopt,
                        const std::optional<WalkParts>& parts = std::nullopt);

} // namespace tovrin::folder

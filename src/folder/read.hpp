#pragma once
#include "core/bytes.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tovrin {

inline constexpr uint64_t READ_FILE_LIMIT = 52428800;
inline constexpr uint64_t READ_TOTAL_LIMIT = 67108864;

// The binary answer: u32 N, N u64 records (0xFF.. = refused), then the contents.
Result<Bytes> read_files(const std::filesystem::path& root, const std::vector<std::string>& paths);

} // namespace tovrin

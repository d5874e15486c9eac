#pragma once
#include "platform/bytes.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tovrin::folder {

inline constexpr uint64_t READ_FILE_LIMIT = 52428800;
inline constexpr uint64_t READ_TOTAL_LIMIT = 67108864;

// Files at least this large may go to the receiver as descriptors.
inline constexpr uint64_t PASS_FILE_FROM = uint64_t{64} * 1024;
// At most this many descriptors go with one answer; later files are copied.
inline constexpr size_t PASS_FILES_MAX = 64;

// The binary answer: u32 N, N u64 records (0xFF.. = refused), then the contents. With
// `pass_files` the larger files are not read here but handed on open (MemoryAndFiles),
// each record being the size the file had when checked.
Result<platform::Bytes> read_files(const std::filesystem::path& root,
                                   const std::vector<std::string>& paths, bool pass_files = false);

} // namespace tovrin::folder

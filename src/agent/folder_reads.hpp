#pragma once
// Reading a folder an agent writes, through descriptors: no link on the way is followed, and
// nothing read blocks (a planted fifo) or has no end.
#include "platform/unique_fd.hpp"

#include <dirent.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tovrin::agent {

// A folder under `root_fd`, by a path with no link on the way.
platform::UniqueFd open_beneath(int root_fd, const std::filesystem::path& rel);

struct FolderEntry {
    std::string name;
    unsigned char type; // DT_*
};
std::vector<FolderEntry> list_dir(int fd);

std::optional<struct stat> stat_at(int fd, const std::string& name);

// A regular file of at most `limit` bytes; a link is read through only when `follow`.
std::optional<std::string> read_at(int fd, const std::string& name, size_t limit,
                                   bool follow = false);

} // namespace tovrin::agent

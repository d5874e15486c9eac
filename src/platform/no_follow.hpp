#pragma once
// Folders and files in places another program can write, handled through descriptors so that
// a link planted there, or a folder swapped in, is never followed.
#include "core/result.hpp"
#include "platform/unique_fd.hpp"

#include <filesystem>
#include <string>

namespace tovrin::platform {

// An O_PATH descriptor of `path` (absolute) opened with no symbolic link on the way; fails
// with ELOOP's text when one is there now.
Result<UniqueFd> open_no_links(const std::filesystem::path& path);
// Whether `fd` is a folder that the kernel names `path` now.
bool is_folder_named(int fd, const std::filesystem::path& path);

// The folder `name` in `dir`, made 0700 when absent; refused when it is not a folder.
Result<UniqueFd> private_dir_at(int dir, const std::string& name);
// Replaces the file `name` in `dir` with `text`: written under a fresh name opened with
// O_EXCL, then renamed over the name, which replaces a link rather than follows it.
Result<void> replace_file_at(int dir, const std::string& name, const std::string& text);
// The regular file `name` in `dir`; a link is not read.
Result<std::string> read_file_at(int dir, const std::string& name);
// Removes `name` in `dir` and everything below it, links as links. Absent is done.
Result<void> remove_tree_at(int dir, const std::string& name);

} // namespace tovrin::platform

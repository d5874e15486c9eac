#pragma once
// Where the application keeps its files and where the user's folders are.
#include "core/result.hpp"

#include <filesystem>
#include <optional>

namespace tovrin::platform {

// $XDG_DATA_HOME/ru.tovrin.app, or ~/.local/share/ru.tovrin.app.
std::optional<std::filesystem::path> data_dir();
// $XDG_CACHE_HOME/ru.tovrin.app, or ~/.cache/ru.tovrin.app.
std::optional<std::filesystem::path> cache_dir();
// $XDG_CONFIG_HOME/ru.tovrin.app, or ~/.config/ru.tovrin.app.
std::optional<std::filesystem::path> config_dir();
std::optional<std::filesystem::path> home_dir();
// The XDG download directory, else $HOME/Downloads.
std::optional<std::filesystem::path> downloads_dir();

// Absolute path with every link resolved (realpath).
Result<std::filesystem::path> canonical(const std::filesystem::path& p);

// Writes bytes to `tmp` beside `target`, fsyncs, renames over target, fsyncs the directory.
Result<void> write_file_atomic(const std::filesystem::path& target,
                               const std::filesystem::path& tmp, std::string_view bytes,
                               int mode = 0644);

Result<std::string> read_file(const std::filesystem::path& p);

// Whether the file system returns metadata for the path (links followed).
bool has_metadata(const std::filesystem::path& p);

} // namespace tovrin::platform

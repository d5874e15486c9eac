#pragma once
// The folder registry: launch key, remembered folders, the picking flag.
#include "core/result.hpp"
#include "folder/folders_file.hpp"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>

namespace tovrin {

inline constexpr size_t MAX_FOLDERS = 64;

class Folders {
public:
    // `file` is folders.json; nullopt when the data directory is unknown (nothing is saved).
    Folders(std::string key, FolderMap loaded, std::optional<std::filesystem::path> file);

    const std::string& key() const { return key_; }

    // The id of an equal path, or a new one; refreshes the time, evicts, saves.
    Result<std::string> register_folder(const std::string& path);
    // The folder's path; refreshes its time in memory. Error: "unknown folder".
    Result<std::string> folder_path(const std::string& id);
    // Removes the id; saves only when something was removed.
    void forget(const std::string& id);

    void save_folders();
    FolderMap snapshot() const;

    std::atomic<bool> picking{false};

private:
    const std::string key_;
    mutable std::mutex lock_;
    FolderMap registry_;
    std::optional<std::filesystem::path> file_;
    std::mutex save_lock_; // two saves never share folders.tmp
};

std::optional<std::filesystem::path> folders_file_path();
FolderMap load_folders(const std::optional<std::filesystem::path>& file);

// Canonical path of an existing directory. Error: "missing".
Result<std::filesystem::path> folder_root(const std::string& path);

} // namespace tovrin

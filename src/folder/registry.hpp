#pragma once
// The folder registry: launch key, remembered folders, the picking flag.
#include "core/listeners.hpp"
#include "core/result.hpp"
#include "folder/folders_file.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tovrin::folder {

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
    // Removes every id given, in one save; the number removed.
    size_t forget_many(const std::vector<std::string>& ids);

    // Called after each registration or removal, on the thread that made it, until the
    // subscription is dropped.
    class Subscription {
    public:
        Subscription(Folders* folders, Listeners<>::Id id) : folders_(folders), id_(id) {}
        Subscription(Subscription&& other) noexcept
            : folders_(std::exchange(other.folders_, nullptr)), id_(other.id_) {}
        Subscription& operator=(Subscription&&) = delete;
        ~Subscription();

    private:
        Folders* folders_;
        Listeners<>::Id id_;
    };
    [[nodiscard]] Subscription on_change(std::function<void()> listener);

    void save_folders();
    FolderMap snapshot() const;

    std::atomic<bool> picking{false};

private:
    void changed();

    const std::string key_;
    mutable std::mutex lock_;
    FolderMap registry_;
    std::optional<std::filesystem::path> file_;
    std::mutex save_lock_; // two saves never share folders.tmp
    Listeners<> listeners_;
};

std::optional<std::filesystem::path> folders_file_path();
FolderMap load_folders(const std::optional<std::filesystem::path>& file);

// Canonical path of an existing directory. Error: "missing".
Result<std::filesystem::path> folder_root(const std::string& path);

} // namespace tovrin::folder

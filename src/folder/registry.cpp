/*
 * Maps folder ids to paths with last-use times in memory, and mirrors the map to a JSON file when
 * folders are registered or removed. The map is touched under lock_ only; saving and notifying
 * come after that lock is released, because save_folders takes it again to render the text.
 * Loading falls back to an empty map when the file is unknown, unreadable or does not parse.
 */
#include "folder/registry.hpp"

#include "commands/error_words.hpp"
#include "core/clock.hpp"
#include "core/env.hpp"
#include "core/log.hpp"
#include "core/token.hpp"
#include "platform/dirs.hpp"

#include <sys/stat.h>

namespace tovrin::folder {

namespace fs = std::filesystem;

Folders::Folders(std::string key, FolderMap loaded, std::optional<fs::path> file)
    : key_(std::move(key)), registry_(std::move(loaded)), file_(std::move(file)) {}

Result<std::string> Folders::register_folder(const std::string& path) {
    std::string id;
    {
        std::lock_guard g(lock_);
        // Paths are compared as plain strings, so "/a" and "/a/" get separate ids.
        for (const auto& [k, e] : registry_)
            if (e.path == path) {
                id = k;
                break;
            }
        if (id.empty()) {
            // A failed token returns here, before the map is touched, so nothing is saved and no
            // listener runs.
            id = TRY(new_token());
        }
        registry_[id] = FolderEntry{path, now_ms()};
        // With 64 folders held, a new path makes 65 and one pass drops the smallest last_used; on
        // equal times the first in map order goes. Further passes happen only when an oversized
        // map was loaded.
        while (registry_.size() > MAX_FOLDERS) {
            auto oldest = registry_.begin();
            for (auto it = registry_.begin(); it != registry_.end(); ++it)
                if (it->second.last_used < oldest->second.last_used)
                    oldest = it;
            registry_.erase(oldest);
        }
    }
    // Must stay outside the block above: lock_ is not recursive, and listeners may call
    // snapshot().
    save_folders();
    changed();
    return id;
}

Result<std::string> Folders::folder_path(const std::string& id) {
    std::lock_guard g(lock_);
    auto it = registry_.find(id);
    if (it == registry_.end())
        return fail(error_words::unknown_folder);
    // The new time reaches the file only with the next save.
    it->second.last_used = now_ms();
    return it->second.path;
}

void Folders::forget(const std::string& id) {
    forget_many({id});
}

size_t Folders::forget_many(const std::vector<std::string>& ids) {
    size_t removed = 0;
    {
        std::lock_guard g(lock_);
        // An id given twice counts once, since its second erase returns 0.
        for (const auto& id : ids)
            removed += registry_.erase(id);
    }
    if (removed > 0) {
        save_folders();
        changed();
    }
    return removed;
}

Folders::Subscription Folders::on_change(std::function<void()> listener) {
    return {this, listeners_.add(std::move(listener))};
}

Folders::Subscription::~Subscription() {
    // A moved-from subscription holds null and drops nothing. The pointer is not owning, so the
    // Folders must outlive its subscriptions.
    if (folders_)
        folders_->listeners_.drop(id_);
}

void Folders::changed() {
    listeners_.notify();
}

FolderMap Folders::snapshot() const {
    std::lock_guard g(lock_);
    return registry_;
}

void Folders::save_folders() {
    if (!file_)
        return;
    // Taken before lock_ and held through the write, so the text is rendered only when it is this
    // save's turn. Rendering earlier would let an older state overwrite a newer one.
    std::lock_guard saving(save_lock_);
    std::error_code ec;
    fs::create_directories(file_->parent_path(), ec);
    std::string text;
    size_t count;
    {
        std::lock_guard g(lock_);
        text = render_folders(registry_);
        count = registry_.size();
    }
    fs::path tmp = *file_;
    tmp.replace_extension("tmp");
    if (auto saved = platform::write_file_atomic(*file_, tmp, text, 0644); saved)
        log::info("folders.json saved, " + std::to_string(count) + " folders");
    else
        log::warning("folders.json not saved, the old file kept: " + saved.error());
}

std::optional<fs::path> folders_file_path() {
    auto dir = platform::data_dir();
    if (!dir)
        return std::nullopt;
    return *dir / "folders.json";
}

FolderMap load_folders(const std::optional<fs::path>& file) {
    if (!file)
        return {};
    auto text = platform::read_file(*file);
    if (!text)
        return {};
    auto parsed = parse_folders(*text);
    return parsed ? std::move(*parsed) : FolderMap{};
}

Result<fs::path> folder_root(const std::string& path) {
    auto canon = platform::canonical(path);
    if (!canon)
        return fail(error_words::missing);
    struct stat st {};
    if (::stat(canon->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(error_words::missing);
    return *canon;
}

} // namespace tovrin::folder

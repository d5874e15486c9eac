/*
 * Keeps the user's answers in memory by origin and kind, and mirrors them to a JSON file. The file
 * is read once, at construction; from then on the map is the authority, and each change rewrites
 * the whole file and then notifies the listeners. A failed save is only logged, so the answer
 * still holds for this run.
 */
#include "permission/store.hpp"

#include "core/log.hpp"
#include "platform/dirs.hpp"

namespace fs = std::filesystem;

namespace tovrin::permission {

namespace {

// The broken file is kept for the user to see, never overwritten by the next save.
Answers load(const fs::path& file) {
    std::error_code ec;
    // Also false when the lookup itself fails, so that case starts empty without a warning.
    if (!fs::exists(file, ec))
        return {};
    auto text = platform::read_file(file);
    if (!text) {
        log::warning("permissions.json cannot be read: " + text.error());
        return {};
    }
    auto parsed = parse_permissions(*text);
    if (parsed)
        return std::move(*parsed);
    fs::path aside = file;
    aside += ".bad";
    // A .bad file left from an earlier run is replaced.
    fs::rename(file, aside, ec);
    log::warning("permissions.json is broken (" + parsed.error() + "); " +
                 (ec ? "it could not be moved aside: " + ec.message()
                     : "moved aside as permissions.json.bad") +
                 "; no answers are remembered");
    return {};
}

} // namespace

Store::Store(std::optional<fs::path> file) : file_(std::move(file)) {
    if (file_)
        answers_ = load(*file_);
}

// nullopt means no answer is remembered, which callers must keep apart from a remembered false.
std::optional<bool> Store::answer(const std::string& origin, Kind kind) const {
    auto of_origin = answers_.find(origin);
    if (of_origin == answers_.end())
        return std::nullopt;
    auto found = of_origin->second.find(kind);
    if (found == of_origin->second.end())
        return std::nullopt;
    return found->second;
}

void Store::remember(const std::string& origin, Kind kind, bool allowed) {
    // Missing entries are created on the way; giving the same answer again still saves and
    // notifies.
    answers_[origin][kind] = allowed;
    changed();
}

void Store::forget(const std::string& origin, Kind kind) {
    auto of_origin = answers_.find(origin);
    // erase returns the number removed, so forgetting an absent answer neither saves nor notifies.
    if (of_origin == answers_.end() || !of_origin->second.erase(kind))
        return;
    // Otherwise the origin would linger in answers() with an empty map.
    if (of_origin->second.empty())
        answers_.erase(of_origin);
    changed();
}

unsigned Store::listen(std::function<void()> listener) {
    return listeners_.add(std::move(listener));
}

void Store::unlisten(unsigned id) {
    listeners_.drop(id);
}

void Store::changed() {
    if (file_) {
        std::error_code ec;
        // ec goes unread: if the folder cannot be made, the write below fails and is logged.
        fs::create_directories(file_->parent_path(), ec);
        fs::path tmp = *file_;
        // permissions.json gives permissions.tmp in the same folder, which keeps the final rename
        // within one directory.
        tmp.replace_extension("tmp");
        if (auto saved = platform::write_file_atomic(*file_, tmp, render_permissions(answers_));
            saved)
            log::info("permissions.json saved");
        else
            log::warning("permissions.json not saved, the old file kept: " + saved.error());
    }
    listeners_.notify();
}

std::optional<fs::path> permissions_file_path() {
    auto dir = platform::config_dir();
    if (!dir)
        return std::nullopt;
    return *dir / "permissions.json";
}

} // namespace tovrin::permission

#pragma once
// The remembered answers and their file. Used from the main thread only.
#include "core/listeners.hpp"
#include "permission/permissions_file.hpp"

#include <filesystem>
#include <functional>
#include <optional>

namespace tovrin::permission {

class Store {
public:
    // `file` is permissions.json; nullopt when the configuration directory is unknown
    // (answers then last for this run). A file that does not parse is logged, moved
    // aside as permissions.json.bad and taken as empty.
    explicit Store(std::optional<std::filesystem::path> file);

    std::optional<bool> answer(const std::string& origin, Kind kind) const;
    const Answers& answers() const { return answers_; }

    // Each saves the file and tells the listeners.
    void remember(const std::string& origin, Kind kind, bool allowed);
    void forget(const std::string& origin, Kind kind);

    // Called after each change until the returned id is dropped with `unlisten`.
    unsigned listen(std::function<void()> listener);
    void unlisten(unsigned id);

private:
    void changed();

    std::optional<std::filesystem::path> file_;
    Answers answers_;
    Listeners<> listeners_;
};

// $XDG_CONFIG_HOME/ru.tovrin.app/permissions.json
std::optional<std::filesystem::path> permissions_file_path();

} // namespace tovrin::permission

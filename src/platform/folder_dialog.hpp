#pragma once
// The native folder chooser. The shell implements it with GTK; tests use a fake.
#include "core/result.hpp"

#include <filesystem>
#include <functional>
#include <optional>

namespace tovrin::platform {

class FolderDialog {
public:
    virtual ~FolderDialog() = default;
    // `done` gets nullopt on cancel, or the chosen local path; called once, any thread.
    using Chosen = Result<std::optional<std::filesystem::path>>;
    virtual void choose_folder(const std::string& title, std::function<void(Chosen)> done) = 0;
};

} // namespace tovrin::platform

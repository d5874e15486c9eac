/*
 * Reads and rewrites the settings text as a whole; callers supply the edit as a function, so this
 * code knows nothing of groups or keys. Without a config folder, reading gives empty text and
 * saving does nothing.
 */
#include "browser/settings_file.hpp"

#include "core/log.hpp"
#include "platform/dirs.hpp"

#include <filesystem>
#include <optional>

namespace tovrin::browser {

namespace {

constexpr const char* file_name = "page.ini";

std::optional<std::filesystem::path> settings_file() {
    auto dir = platform::config_dir();
    if (!dir)
        return std::nullopt;
    return *dir / file_name;
}

} // namespace

std::string read_settings() {
    auto file = settings_file();
    if (!file)
        return {};
    auto text = platform::read_file(*file);
    return text ? *text : std::string();
}

void change_settings(const std::function<std::string(std::string_view)>& change,
                     std::string_view what) {
    auto file = settings_file();
    if (!file)
        return;
    // The error is not looked at here: a folder that could not be made shows up as a failed write
    // below.
    std::error_code ec;
    std::filesystem::create_directories(file->parent_path(), ec);
    auto written =
        platform::write_file_atomic(*file, file->string() + ".tmp", change(read_settings()), 0600);
    if (!written)
        log::warning(std::string(file_name) + " not saved (" + std::string(what) +
                     "), the old file kept: " + written.error());
}

} // namespace tovrin::browser

/*
 * Builds the one web context, with data and cache in the app's own folders. The first call works
 * out both folders, moves older ones there and only then creates the data manager, since a new
 * folder that already exists stops the move. Cookie storage is set on the manager before the
 * context is made from it.
 */
#include "page/web_data.hpp"

#include "core/config.hpp"
#include "core/log.hpp"
#include "platform/dirs.hpp"

#include <system_error>

namespace tovrin::page {

namespace fs = std::filesystem;

namespace {

// The folder WebKit chose before: the program's name under the XDG folders.
constexpr const char* old_name = "tovrin";
constexpr const char* web_folder = "web";
constexpr const char* cookies_file = "cookies.sqlite";

struct Folders {
    fs::path data, cache;
};

Folders web_folders() {
    // data_dir() is empty when there is neither an absolute XDG_DATA_HOME nor a home; GLib still
    // gives a path then.
    const fs::path data =
        platform::data_dir().value_or(fs::path(g_get_user_data_dir()) / config::identifier);
    return {data / web_folder, fs::path(g_get_user_cache_dir()) / config::identifier / web_folder};
}

} // namespace

void carry_over_folder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // Links are not followed, so even a dangling link at `to` counts as taken. A lookup that fails
    // for another reason is not not_found either, and also stops the move.
    if (fs::symlink_status(to, ec).type() != fs::file_type::not_found)
        return;
    if (!fs::is_directory(fs::symlink_status(from, ec)))
        return;
    fs::create_directories(to.parent_path(), ec);
    // This overwrites ec, so a parent folder that could not be made shows up as the rename's own
    // error.
    fs::rename(from, to, ec);
    if (ec)
        log::warning("web data not carried over from " + from.string() + ": " + ec.message());
    else
        log::info("web data carried over from " + from.string() + " to " + to.string());
}

WebKitWebContext* app_web_context() {
    static WebKitWebContext* const web = [] {
        const Folders folders = web_folders();
        // The old folder itself becomes the new one: with the default XDG folders,
        // ~/.local/share/tovrin turns into ~/.local/share/ru.tovrin.app/web.
        carry_over_folder(fs::path(g_get_user_data_dir()) / old_name, folders.data);
        carry_over_folder(fs::path(g_get_user_cache_dir()) / old_name, folders.cache);
        g_autoptr(WebKitWebsiteDataManager) data =
            webkit_website_data_manager_new("base-data-directory", folders.data.c_str(),
                                            "base-cache-directory", folders.cache.c_str(), nullptr);
        // The engine keeps cookies in memory only unless told where to store them.
        const fs::path cookies = folders.data / cookies_file;
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(data), cookies.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        return webkit_web_context_new_with_website_data_manager(data);
    }();
    return web;
}

} // namespace tovrin::page

#pragma once
// Where the engine keeps what the page stores (cookies, local storage, caches): in the
// app's own folders, `$XDG_DATA_HOME/ru.tovrin.app/web` and
// `$XDG_CACHE_HOME/ru.tovrin.app/web`, where earlier versions left them under the
// program's name (`tovrin`), and carried over from there once.
#include <filesystem>
#include <webkit2/webkit2.h>

namespace tovrin::page {

// Moves `from` to `to` when `to` does not exist yet and `from` is a folder; a move that
// fails leaves both as they were and is logged.
void carry_over_folder(const std::filesystem::path& from, const std::filesystem::path& to);

// The web context of the app's pages, with its data in the app's own folders and cookies
// kept between runs. Made once; it lives as long as the process.
WebKitWebContext* app_web_context();

} // namespace tovrin::page

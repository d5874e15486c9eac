/*
 * Spelling stays off until a page reports its first use through a user message. That message
 * starts a task whose thread picks the languages, loads their dictionaries and returns whether
 * there were any; the completion callback then turns checking on. The order matters: languages are
 * set while checking is still off, and the watcher disconnects itself so that the load runs once.
 */
#include "browser/spelling.hpp"

#include "core/log.hpp"
#include "desktop/signal_connection.hpp"
#include "webext/protocol.hpp"

#include <algorithm>
#include <filesystem>

namespace tovrin::browser {

namespace {

constexpr const char* always[] = {"ru_RU", "en_US"};

// "ru_RU.UTF-8@latin" -> "ru_RU"; "C" and "POSIX" name no language.
std::string language_of(const std::string& locale) {
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    return name == "C" || name == "POSIX" ? "" : name;
}

bool hunspell_has(const std::string& language) {
    namespace fs = std::filesystem;
    std::vector<fs::path> dirs{fs::path(g_get_user_data_dir())};
    for (const char* const* d = g_get_system_data_dirs(); *d; ++d)
        dirs.emplace_back(*d);
    std::error_code ec;
    // The error_code form does not throw, so a folder that cannot be examined counts as one
    // without the dictionary.
    return std::ranges::any_of(dirs, [&](const fs::path& dir) {
        return fs::exists(dir / "hunspell" / (language + ".dic"), ec);
    });
}

} // namespace

std::vector<std::string>
spelling_languages(std::span<const std::string> locale_names,
                   const std::function<bool(const std::string&)>& installed) {
    std::vector<std::string> candidates;
    for (const auto& l : locale_names)
        candidates.push_back(language_of(l));
    candidates.insert(candidates.end(), std::begin(always), std::end(always));
    std::vector<std::string> out;
    // Order is preference, and the first of equal names stays. For "ru_RU.UTF-8", "ru", "C" with
    // only ru_RU and en_US installed: "ru" fails the check, "C" became empty, the second ru_RU is
    // a duplicate, and the result is ru_RU, en_US.
    for (auto& c : candidates)
        if (!c.empty() && std::ranges::find(out, c) == out.end() && installed(c))
            out.push_back(std::move(c));
    return out;
}

namespace {

std::vector<std::string> wanted_languages() {
    std::vector<std::string> locales;
    for (const char* const* n = g_get_language_names(); *n; ++n)
        locales.emplace_back(*n);
    return spelling_languages(locales, hunspell_has);
}

// The engine's spell checker lives in this process and loads every dictionary as its
// languages are set. Before checking is on nothing else touches it, so the thread setting
// them has it alone.
void load_dictionaries(GTask* task, gpointer web, gpointer, GCancellable*) {
    auto languages = wanted_languages();
    if (languages.empty()) {
        log::info("no spelling dictionary installed");
        g_task_return_boolean(task, FALSE);
        return;
    }
    // Holds pointers into `languages`, which must stay unchanged until the call below has
    // returned; the closing null marks the end of the list.
    std::vector<const char*> list;
    list.reserve(languages.size() + 1);
    for (const auto& l : languages)
        list.push_back(l.c_str());
    list.push_back(nullptr);
    const gint64 start = g_get_monotonic_time();
    webkit_web_context_set_spell_checking_languages(WEBKIT_WEB_CONTEXT(web), list.data());
    std::string names;
    for (const auto& l : languages)
        names += " " + l;
    log::info("spelling dictionaries" + names + " loaded in " +
              std::to_string((g_get_monotonic_time() - start) / 1000) + " ms");
    g_task_return_boolean(task, TRUE);
}

// GLib calls this in the main context where the task was created, not on the loading thread. A
// FALSE result, when no dictionary was found, leaves checking off.
void dictionaries_loaded(GObject* web, GAsyncResult* result, gpointer) {
    if (g_task_propagate_boolean(G_TASK(result), nullptr))
        webkit_web_context_set_spell_checking_enabled(WEBKIT_WEB_CONTEXT(web), TRUE);
}

// Waits for the first use, then loads once.
class SpellingOnFirstUse {
public:
    explicit SpellingOnFirstUse(WebKitWebContext* web)
        : message_(desktop::connect<&SpellingOnFirstUse::on_message>(web, "user-message-received",
                                                                     this)) {}

private:
    gboolean on_message(WebKitWebContext* web, WebKitUserMessage* message) {
        if (g_strcmp0(webkit_user_message_get_name(message), webext::first_use_message) != 0)
            return FALSE;
        message_.disconnect();
        // The task keeps a reference to `web` while the thread works, and the running thread holds
        // its own reference to the task, so the local one may go at once.
        g_autoptr(GTask) task = g_task_new(web, nullptr, dictionaries_loaded, nullptr);
        g_task_run_in_thread(task, load_dictionaries);
        return TRUE;
    }

    desktop::SignalConnection message_;
};

} // namespace

void check_spelling_on_first_use(WebKitWebContext* web) {
    // `web` owns the watcher and deletes it through the callback when its data is cleared; a
    // second call for the same context would replace the first watcher.
    g_object_set_data_full(G_OBJECT(web), "tovrin-spelling", new SpellingOnFirstUse(web),
                           [](gpointer s) { delete static_cast<SpellingOnFirstUse*>(s); });
}

} // namespace tovrin::browser

#include "browser/spelling.hpp"

#include "core/log.hpp"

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
    for (auto& c : candidates)
        if (!c.empty() && std::ranges::find(out, c) == out.end() && installed(c))
            out.push_back(std::move(c));
    return out;
}

void check_spelling(WebKitWebContext* web) {
    std::vector<std::string> locales;
    for (const char* const* n = g_get_language_names(); *n; ++n)
        locales.emplace_back(*n);
    auto languages = spelling_languages(locales, hunspell_has);
    if (languages.empty()) {
        log::info("no spelling dictionary installed");
        return;
    }
    std::vector<const char*> list;
    list.reserve(languages.size() + 1);
    for (const auto& l : languages)
        list.push_back(l.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_enabled(web, TRUE);
    webkit_web_context_set_spell_checking_languages(web, list.data());
}

} // namespace tovrin::browser

/*
 * Turns the folder map into JSON text and back. Parsing is all or nothing: one bad entry fails the
 * whole text, so the caller never gets half a map. Rendering follows the order of an unordered
 * map, so equal maps may give different text.
 */
#include "folder/folders_file.hpp"

#include "core/json.hpp"

namespace tovrin::folder {

Result<FolderMap> parse_folders(std::string_view text) {
    // The parser refuses invalid UTF-8, trailing text and lone surrogates; a later
    // duplicate member replaces an earlier one.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return fail("malformed");
    FolderMap out;
    for (auto& [id, value] : doc.items()) {
        // The size is tested before the elements are indexed. A time of -1 or 1.5 is refused, 0 is
        // accepted.
        if (!value.is_array() || value.size() != 2 || !value[0].is_string() ||
            !value[1].is_number_unsigned())
            return fail("malformed");
        out[id] = FolderEntry{value[0].get<std::string>(), value[1].get<uint64_t>()};
    }
    return out;
}

std::string render_folders(const FolderMap& folders) {
    std::string out = "{";
    bool first = true;
    for (const auto& [id, entry] : folders) {
        if (!first)
            out += ',';
        first = false;
        out += compact(json(id));
        out += ":[";
        out += compact(json(entry.path));
        out += ',';
        out += std::to_string(entry.last_used);
        out += ']';
    }
    out += '}';
    return out;
}

} // namespace tovrin::folder

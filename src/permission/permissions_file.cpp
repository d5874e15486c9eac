/*
 * Converts the remembered answers to and from JSON text. Parsing is all or nothing: the first bad
 * entry fails the whole text, so no partial set of answers comes back.
 */
#include "permission/permissions_file.hpp"

#include "core/json.hpp"

namespace tovrin::permission {

namespace {

constexpr std::string_view granted = "granted", denied = "denied";

} // namespace

Result<Answers> parse_permissions(std::string_view text) {
    // The false turns exceptions off; bad syntax then yields a discarded value, tested next.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded())
        return fail("not JSON");
    if (!doc.is_object())
        return fail("not a JSON object");
    Answers out;
    for (auto& [origin, kinds] : doc.items()) {
        if (!kinds.is_object())
            return fail("the answers of " + origin + " are not an object");
        // Creates the entry even when the origin's object is empty; render_permissions leaves such
        // origins out again.
        auto& of_origin = out[origin];
        for (auto& [name, value] : kinds.items()) {
            auto kind = kind_named(name);
            if (!kind)
                return fail("unknown permission " + name);
            if (!value.is_string() || (value != granted && value != denied))
                return fail("the answer for " + name + " is neither granted nor denied");
            of_origin[*kind] = value == granted;
        }
    }
    return out;
}

std::string render_permissions(const Answers& answers) {
    json doc = json::object();
    for (const auto& [origin, kinds] : answers) {
        if (kinds.empty())
            continue;
        json& of_origin = doc[origin];
        for (const auto& [kind, allowed] : kinds)
            of_origin[std::string(file_name(kind))] = allowed ? granted : denied;
    }
    // Invalid UTF-8 in an origin is written as the replacement character, where the default
    // handler would throw in the middle of a save.
    return doc.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace) + "\n";
}

} // namespace tovrin::permission

/*
 * Turns a release manifest into an offer, an error, or nullopt when there is nothing newer.
 * parse_release compares versions before it looks for a build, so a manifest for the current
 * version is no error even if it lacks one. For a newer version it takes the first of the caller's
 * targets found under "platforms", or the top level when there is no such object.
 */
#include "update/release.hpp"

#include "core/json.hpp"
#include "update/version.hpp"

namespace tovrin::update {

namespace {

// An absent key and a non-string value both read as "", so one emptiness test covers both.
std::string text_of(const json& obj, const char* name) {
    auto it = obj.find(name);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : "";
}

constexpr std::string_view packaged_targets[] = {package_target, "linux-x86_64-bin",
                                                 "linux-x86_64"};
constexpr std::string_view source_targets[] = {"linux-x86_64-bin", "linux-x86_64"};

} // namespace

std::span<const std::string_view> release_targets(bool packaged) {
    if (packaged)
        return packaged_targets;
    return source_targets;
}

Result<std::optional<Release>> parse_release(std::string_view body, std::string_view current,
                                             std::span<const std::string_view> targets) {
    if (body.empty())
        return std::optional<Release>{};
    json doc = json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return fail("the release manifest is not a JSON object");
    Release r;
    r.version = text_of(doc, "version");
    auto order = compare_versions(r.version, current);
    if (!order)
        return fail("the release version is not a semantic version");
    // Running 9.0.1, a manifest naming 9.0.1 or 9.0.0 ends here.
    if (*order <= 0)
        return std::optional<Release>{};
    const json* entry = nullptr;
    if (auto p = doc.find("platforms"); p != doc.end() && p->is_object()) {
        for (auto target : targets)
            if (auto e = p->find(std::string(target)); e != p->end() && e->is_object()) {
                // Points into `doc`, which must stay alive and unchanged until the fields are
                // read.
                entry = &*e;
                r.target = target;
                break;
            }
        if (!entry)
            return fail("the release has no build for this platform");
    } else {
        entry = &doc;
    }
    r.url = text_of(*entry, "url");
    r.signature = text_of(*entry, "signature");
    if (r.url.empty() || r.signature.empty())
        return fail("the release names no url or signature");
    return std::optional<Release>(std::move(r));
}

} // namespace tovrin::update

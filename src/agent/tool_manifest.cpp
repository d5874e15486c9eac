/*
 * Looks up one tool's file name and checksum in a JSON manifest, giving nullopt for anything
 * missing or of the wrong type.
 */
#include "agent/tool_manifest.hpp"

#include "core/json.hpp"

namespace tovrin::agent {

std::optional<ToolEntry> tool_entry(std::string_view manifest, const std::string& name) {
    // With exceptions turned off, bad JSON comes back as a discarded value, tested below.
    json doc = json::parse(manifest, nullptr, false);
    const std::string key = name + "-linux-x64";
    if (doc.is_discarded() || !doc.is_object() || !doc.contains(key))
        return std::nullopt;
    const json& entry = doc[key];
    if (!entry.is_object() || !entry.contains("file") || !entry["file"].is_string() ||
        !entry.contains("sha256") || !entry["sha256"].is_string())
        return std::nullopt;
    return ToolEntry{entry["file"], entry["sha256"]};
}

} // namespace tovrin::agent

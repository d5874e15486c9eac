/*
 * Looks up ffmpeg in arbitrary manifest bytes and, if an entry comes back, parses them again to
 * check its file and sha256 against the ffmpeg-linux-x64 object.
 */
#include "agent/tool_manifest.hpp"
#include "core/json.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto entry = tovrin::agent::tool_entry(body, "ffmpeg");
    if (!entry)
        return 0;
    // What was taken is what the manifest holds.
    auto doc = tovrin::json::parse(body);
    const auto& e = doc["ffmpeg-linux-x64"];
    if (e["file"] != entry->file || e["sha256"] != entry->sha256)
        __builtin_trap();
    return 0;
}

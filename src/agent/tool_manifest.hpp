#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::agent {

struct ToolEntry {
    std::string file;
    std::string sha256;
};

// The "<name>-linux-x64" entry of a tool manifest; nullopt when the manifest or the
// entry is malformed. The file name is not checked here.
std::optional<ToolEntry> tool_entry(std::string_view manifest, const std::string& name);

} // namespace tovrin::agent

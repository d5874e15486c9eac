#pragma once
#include "core/result.hpp"
#include "platform/bytes.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::folder {

// Writes `.<name>.tovrin-tmp` beside the target, fsyncs, renames over the target and
// fsyncs the directory. Missing directories are created. Writes to one target are serialised.
Result<void> write_file(const std::filesystem::path& root, std::vector<std::string> parts,
                        const platform::Bytes& body);

} // namespace tovrin::folder

#pragma once
#include "core/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// Writes `.<name>.tovrin-tmp` beside the target, fsyncs, renames over the target and
// fsyncs the directory. Missing directories are created. Writes to one target are serialised.
Result<void> write_file(const std::filesystem::path& root, std::vector<std::string> parts,
                        std::string_view body);

} // namespace tovrin

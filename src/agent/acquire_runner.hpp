#pragma once
#include "core/result.hpp"

#include <filesystem>
#include <string>

namespace tovrin::agent {

// Decodes one gzip member; errors are the decoder's own description.
Result<std::string> gunzip(std::string_view compressed);

// The runner to start: TOVRIN_BRIDGE_BIN, or `tovrin` in the download directory,
// downloaded and verified when missing or outdated.
Result<std::filesystem::path> acquire_runner();

} // namespace tovrin::agent

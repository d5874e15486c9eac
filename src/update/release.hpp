#pragma once
#include "core/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tovrin::update {

struct Release {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;
};

// Targets tried in order for this build.
inline constexpr std::string_view release_targets[] = {"linux-x86_64-bin", "linux-x86_64"};

// The offered release when the manifest names a strictly newer version; nullopt when
// there is none (an empty body is a 204). Errors for malformed manifests.
Result<std::optional<Release>> parse_release(std::string_view body, std::string_view current);

} // namespace tovrin::update

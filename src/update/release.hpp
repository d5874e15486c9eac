#pragma once
#include "core/install_kind.hpp"
#include "core/result.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovrin::update {

struct Release {
    std::string version;
    std::string url;
    std::string signature;
    std::string target; // the platform key it came from; empty for the top-level form
};

inline constexpr std::string_view package_target = "linux-x86_64-deb";

// Targets tried in order: a packaged build takes its .deb before the executable.
std::span<const std::string_view> release_targets(bool packaged);

// The offered release when the manifest names a strictly newer version; nullopt when
// there is none (an empty body is a 204). Errors for malformed manifests.
Result<std::optional<Release>>
parse_release(std::string_view body, std::string_view current,
              std::span<const std::string_view> targets = release_targets(config::packaged));

} // namespace tovrin::update

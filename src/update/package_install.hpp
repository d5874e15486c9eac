#pragma once
// A packaged install's update: the release's .deb, verified, installed through PackageKit.
#include "core/result.hpp"

#include <string>

namespace tovrin::update {

// Downloads the package (progress in the strip), checks its minisign signature and hands
// it to PackageKit. The downloaded file is removed whatever the outcome.
Result<void> install_package(const std::string& url, const std::string& signature,
                             const std::string& pubkey);

} // namespace tovrin::update

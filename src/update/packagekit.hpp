#pragma once
// Installs a local package file through PackageKit on the system bus, which asks for the
// administrator's password through polkit as desktop installers do.
#include "core/result.hpp"

#include <filesystem>
#include <functional>

namespace tovrin::update {

// Blocks until the transaction ends; call it off the main thread. `percent` hears the
// progress PackageKit reports (above 100: unknown). The daemon reads `package` itself,
// so it must stay in place until this returns. Errors carry the reason for the user.
Result<void> packagekit_install(const std::filesystem::path& package,
                                const std::function<void(unsigned)>& percent);

} // namespace tovrin::update

#pragma once
// What a PackageKit transaction's end means to the user: nothing when it succeeded, else
// the reason the update failure box shows.
#include <cstdint>
#include <optional>
#include <string>

namespace tovrin::update {

// What the transaction's signals said.
struct PackageKitOutcome {
    uint32_t exit = 0;             // Finished: PackageKit's exit enum
    std::optional<uint32_t> error; // the first ErrorCode: PackageKit's error enum
    std::string details;           // its text
};

std::optional<std::string> packagekit_failure(const PackageKitOutcome& outcome);
// A call to PackageKit failed on the bus: `name` is the D-Bus error name, if any.
std::string packagekit_bus_failure(const std::string& name, const std::string& message);

} // namespace tovrin::update

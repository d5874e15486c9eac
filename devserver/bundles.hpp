#pragma once
#include "archive_writer.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace devserver {

// The tool bundles the service offers, made from what this machine has.
struct Bundle {
    std::string tool;
    std::string file;
    std::string bytes;
};
std::vector<Bundle> make_tool_bundles();

} // namespace devserver

#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace devserver {

struct BundleFile {
    std::string path;
    std::string content;
    int mode = 0644;
};

std::string tar_gz(const std::vector<BundleFile>& files);
std::string gzip(const std::string& bytes);

// The tool bundles the service offers, made from what this machine has.
struct Bundle {
    std::string tool;
    std::string file;
    std::string bytes;
};
std::vector<Bundle> make_tool_bundles();

} // namespace devserver

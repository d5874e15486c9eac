#pragma once
// gzip and tar.gz writing, for the dev server's downloads and the tests' bundles.
#include <string>
#include <vector>

namespace devserver {

struct ArchiveEntry {
    enum Kind { File, Dir, Symlink, Hardlink };
    ArchiveEntry(std::string p, std::string c = "", Kind k = File, std::string t = "", int m = 0644)
        : path(std::move(p)), content(std::move(c)), kind(k), target(std::move(t)), mode(m) {}
    std::string path;
    std::string content;
    Kind kind;
    std::string target; // link target
    int mode;
};

std::string tar_gz(const std::vector<ArchiveEntry>& entries);
std::string gzip(const std::string& bytes);

} // namespace devserver

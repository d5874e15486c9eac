#pragma once
#include <filesystem>
#include <map>
#include <string>

namespace tovrin::test {

// A fresh directory under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

void write_text(const std::filesystem::path& p, const std::string& text);
std::string read_text(const std::filesystem::path& p);
// Every entry under `dir` by relative path: "dir", "file:CONTENTS" or "link:TARGET" (links
// are not followed).
std::map<std::string, std::string> tree_of(const std::filesystem::path& dir);

} // namespace tovrin::test

/*
 * Gives tests a temporary directory that is removed with its object, plus helpers to write, read
 * and compare files in it.
 */
#include "temp_dir.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

namespace tovrin::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tovrin-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs the string's own buffer.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp");
    // Resolves symlinks, so the path equals what a process started there reports as its working
    // directory.
    path_ = fs::canonical(tmpl);
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only directories; make them writable before removal.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // Errors go to ec because a destructor must not throw.
    fs::remove_all(path_, ec);
}

void write_text(const fs::path& p, const std::string& text) {
    // Missing parent directories are created as well.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::map<std::string, std::string> tree_of(const std::filesystem::path& dir) {
    std::map<std::string, std::string> out;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        std::string rel = std::filesystem::relative(e.path(), dir);
        // Links are tested first because is_directory follows them and would report a link to a
        // directory as "dir".
        if (e.is_symlink())
            out[rel] = "link:" + std::filesystem::read_symlink(e.path()).string();
        else if (e.is_directory())
            out[rel] = "dir";
        else
            out[rel] = "file:" + read_text(e.path());
    }
    return out;
}

} // namespace tovrin::test

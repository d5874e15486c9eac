#include "agent/tar_extract.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// One scratch folder per process, under TMPDIR: "out" receives the archive, and nothing
// beside it may appear.
const fs::path& scratch() {
    static const fs::path base = [] {
        std::string tmpl = (fs::temp_directory_path() / "tovrin-fuzz-tar-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        return fs::path(tmpl);
    }();
    return base;
}

} // namespace

// Archives (plain tar or gzip) whose entries try to leave the folder or to plant links.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path out = scratch() / "out";
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directory(out);
    tovrin::agent::extract_tar_gz(std::string_view(reinterpret_cast<const char*>(data), size), out);
    for (auto& e : fs::directory_iterator(scratch()))
        if (e.path() != out)
            __builtin_trap();
    for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        auto type = it->symlink_status(ec).type();
        if (type != fs::file_type::regular && type != fs::file_type::directory)
            __builtin_trap();
        // Modes come from the archive; the next run must be able to clear the folder.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    return 0;
}

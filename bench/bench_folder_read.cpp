// folder_read of 1000 files of 4 KiB and of one 50 MiB file, against plain read(2) loops.
#include "folder/read.hpp"
#include "temp_dir.hpp"
#include "timing.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads the same paths under one root through read_files and through an open, read, close loop
// that gathers the bytes in one string, and reports both as throughput. The files are written
// before either side runs, and compare times one side's seven runs and then the other's.
size_t plain_read(const std::filesystem::path& root, const std::vector<std::string>& paths) {
    std::string out;
    char buf[1 << 16];
    for (const auto& p : paths) {
        int fd = ::open((root / p).c_str(), O_RDONLY);
        ssize_t n;
        // A read of 0 at end of file ends the loop; the 50 MiB file takes at least 800 reads of 64
        // KiB.
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        ::close(fd);
    }
    return out.size();
}

void compare(const std::string& name, const std::filesystem::path& root,
             const std::vector<std::string>& paths, double total_mb) {
    double ours = bench::median_seconds(7, [&] { (void)tovrin::folder::read_files(root, paths); });
    double ref = bench::median_seconds(7, [&] { (void)plain_read(root, paths); });
    // Throughput ratio: ours / reference, target at least 0.8.
    bench::report(name + " (MB/s, vs read loop)", total_mb / ours, total_mb / ref, "MB/s",
                  "(target >= 0.8)");
}

} // namespace

int main() {
    tovrin::test::TempDir dir;
    std::vector<std::string> small;
    for (int i = 0; i < 1000; ++i) {
        small.push_back("s/f" + std::to_string(i));
        tovrin::test::write_text(dir / small.back(), std::string(4096, 'x'));
    }
    tovrin::test::write_text(dir / "big.bin", std::string(50 << 20, 'b'));
    // Sizes are in decimal megabytes: 4.096 here and 52.4288 below, so a 0.01 s run of the small
    // files prints 409.6 MB/s.
    compare("folder_read 1000 x 4 KiB", dir.path(), small, 4096.0 * 1000 / 1e6);
    compare("folder_read 1 x 50 MiB", dir.path(), {"big.bin"}, 50.0 * (1 << 20) / 1e6);
}

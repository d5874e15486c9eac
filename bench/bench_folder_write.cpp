// folder_write of 1000 files of 4 KiB against the same writes with write+fsync+rename by hand.
#include "folder/write.hpp"
#include "temp_dir.hpp"
#include "timing.hpp"

#include <fcntl.h>
#include <unistd.h>

// Writes the same 1000 bodies through write_file and through hand-written system calls, into
// sibling folders, and compares the median of three passes. File names repeat from pass to pass,
// so the later passes replace existing files.
int main() {
    tovrin::test::TempDir dir;
    const std::string body(4096, 'w');
    std::filesystem::create_directories(dir / "ours");
    std::filesystem::create_directories(dir / "ref");
    double ours = bench::median_seconds(3, [&] {
        for (int i = 0; i < 1000; ++i)
            (void)tovrin::folder::write_file(dir / "ours", {"f" + std::to_string(i)}, body);
    });
    double ref = bench::median_seconds(3, [&] {
        for (int i = 0; i < 1000; ++i) {
            auto target = dir / "ref" / ("f" + std::to_string(i));
            // The temporary file shares the target's folder because rename cannot cross
            // filesystems.
            auto tmp = dir / "ref" / (".f" + std::to_string(i) + ".tmp");
            int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            (void)!::write(fd, body.data(), body.size());
            ::fsync(fd);
            ::close(fd);
            ::rename(tmp.c_str(), target.c_str());
            // The rename changes the folder, not the file, so the folder needs its own fsync to
            // make the new name durable.
            int d = ::open((dir / "ref").c_str(), O_RDONLY | O_DIRECTORY);
            ::fsync(d);
            ::close(d);
        }
    });
    bench::report("folder_write 1000 x 4 KiB (vs by hand)", ours, ref, "s");
}

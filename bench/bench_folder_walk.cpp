// folder_walk over 100000 files in 1000 directories, answer JSON included, against
// find DIR -type f -printf '%P %s %T@\n' on the same tree (warm cache).
#include "folder/walk.hpp"
#include "temp_dir.hpp"
#include "timing.hpp"

#include <fcntl.h>
#include <unistd.h>

int main() {
    tovrin::test::TempDir dir;
    for (int d = 0; d < 1000; ++d) {
        auto sub = dir / ("d" + std::to_string(d));
        std::filesystem::create_directory(sub);
        for (int f = 0; f < 100; ++f)
            ::close(::open((sub / ("f" + std::to_string(f) + ".txt")).c_str(), O_CREAT | O_WRONLY,
                           0644));
    }
    size_t bytes = 0;
    double ours =
        bench::median_seconds(5, [&] { bytes = tovrin::walk_folder(dir.path(), {}, {}).size(); });
    std::string cmd = "find " + dir.path().string() + " -type f -printf '%P %s %T@\\n' > /dev/null";
    double ref = bench::median_seconds(5, [&] { (void)std::system(cmd.c_str()); });
    bench::report("folder_walk 100000 files (vs find)", ours, ref, "s",
                  "(target <= 1.0; answer " + std::to_string(bytes / 1024) + " KiB)");
}

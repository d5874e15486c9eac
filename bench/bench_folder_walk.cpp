// folder_walk over 100000 files in 1000 directories, answer JSON included, with a helper on
// every core, against find -printf '%s %T@ %p' and fdfind -HI --no-ignore -t f on the same
// tree (warm cache). The three run in turn, round after round, so that load from elsewhere
// falls on all of them; the spread of the per-round ratios is printed beside the medians.
#include "folder/walk.hpp"
#include "programs.hpp"
#include "temp_dir.hpp"
#include "timing.hpp"

#include <asio/thread_pool.hpp>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string spread(std::vector<double> ratios) {
    std::sort(ratios.begin(), ratios.end());
    char text[64];
    std::snprintf(text, sizeof text, "(rounds %.2f-%.2f)", ratios.front(), ratios.back());
    return text;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    tovrin::test::TempDir dir;
    for (int d = 0; d < 1000; ++d) {
        auto sub = dir / ("d" + std::to_string(d));
        std::filesystem::create_directory(sub);
        for (int f = 0; f < 100; ++f)
            ::close(::open((sub / ("f" + std::to_string(f) + ".txt")).c_str(), O_CREAT | O_WRONLY,
                           0644));
    }
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    asio::thread_pool pool(cores);
    const tovrin::folder::WalkHelpers helpers{pool.get_executor(), cores};
    size_t bytes = 0;
    auto ours = [&] {
        bytes = tovrin::folder::walk_folder(dir.path(), {}, {}, tovrin::folder::WALK_LIMIT, helpers)
                    .size();
    };
    const std::string root = dir.path().string();
    auto find = [&] { bench::run_quiet({"find", root, "-type", "f", "-printf", "%s %T@ %p\n"}); };
    auto fd = [&] {
        bench::run_quiet({"fdfind", "-HI", "--no-ignore", "-t", "f", "--search-path", root});
    };
    const bool have_fd = bench::run_quiet({"fdfind", "--version"});

    ours();
    find();
    if (have_fd)
        fd();
    std::vector<double> t_ours, t_find, t_fd, r_find, r_fd;
    for (int round = 0; round < 9; ++round) {
        t_ours.push_back(bench::seconds(ours));
        t_find.push_back(bench::seconds(find));
        r_find.push_back(t_ours.back() / t_find.back());
        if (have_fd) {
            t_fd.push_back(bench::seconds(fd));
            r_fd.push_back(t_ours.back() / t_fd.back());
        }
    }
    const std::string note =
        "answer " + std::to_string(bytes / 1024) + " KiB, " + std::to_string(cores) + " cores";
    bench::report("folder_walk 100000 files (vs find)", median(t_ours), median(t_find), "s",
                  "(target <= 0.6) " + spread(r_find) + " " + note);
    if (have_fd)
        bench::report("folder_walk 100000 files (vs fd)", median(t_ours), median(t_fd), "s",
                      "(target <= 1.0) " + spread(r_fd));
    else
        std::printf("folder_walk 100000 files (vs fd): fdfind not found (scripts/setup)\n");
}

// Races against link swaps, and writers killed mid-write.
#include "folder/read.hpp"
#include "folder/remove.hpp"
#include "folder/write.hpp"
#include "temp_dir.hpp"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <thread>

using namespace tovrin;
using tovrin::test::read_text;
using tovrin::test::TempDir;
using tovrin::test::write_text;
namespace fs = std::filesystem;

TEST(FolderRace, SwappedLinkNeverLeadsOutside) {
    TempDir dir;
    fs::path root = dir / "root", outside = dir / "outside";
    write_text(root / "inside/f", "inside");
    write_text(outside / "f", "outside");
    write_text(outside / "del.txt", "keep me");
    fs::create_directory_symlink(outside, root / "swap");

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!stop) {
            ::renameat2(AT_FDCWD, (root / "inside").c_str(), AT_FDCWD, (root / "swap").c_str(),
                        RENAME_EXCHANGE);
            ++swaps;
        }
    });
    std::atomic<int> leaked{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 3000; ++i) {
                auto answer = read_files(root, {"inside/f"});
                if (answer && answer->view().find("outside") != std::string_view::npos)
                    ++leaked;
                (void)write_file(root, {"inside", "new" + std::to_string(t) + ".txt"}, "w");
                (void)write_file(root, {"inside", "del.txt"}, "d");
                (void)remove_file(root, {"inside", "del.txt"});
            }
        });
    for (auto& w : workers)
        w.join();
    stop = true;
    swapper.join();

    EXPECT_EQ(leaked, 0);
    EXPECT_GT(swaps, 100);
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(outside))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"del.txt", "f"}));
    EXPECT_EQ(read_text(outside / "f"), "outside");
    EXPECT_EQ(read_text(outside / "del.txt"), "keep me");
}

TEST(FolderCrash, KilledWriterLeavesOldOrNewContent) {
    TempDir dir;
    fs::path root = dir / "root";
    const std::string a(1 << 20, 'A'), b(1 << 20, 'B');
    write_text(root / "t.txt", a);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> delay(0, 30000);
    for (int round = 0; round < 40; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; ++i)
                (void)write_file(root, {"t.txt"}, i % 2 ? a : b);
        }
        ::usleep(static_cast<useconds_t>(1000 + delay(rng)));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        auto text = read_text(root / "t.txt");
        ASSERT_TRUE(text == a || text == b) << "round " << round << " size " << text.size();
    }
}

// A process registering folders is killed at random moments; the file it leaves
// must always parse to a complete registry.
#include "folder/registry.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tovrin;

TEST(RegistryCrash, KilledMidSaveLeavesCompleteFile) {
    test::TempDir dir;
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delay_us(0, 4000);
    int parsed = 0;
    for (int round = 0; round < 60; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Folders f(std::string(32, 'a'), load_folders(dir / "folders.json"),
                      dir / "folders.json");
            for (int i = 0;; ++i) {
                f.register_folder("/round" + std::to_string(round) + "/" + std::to_string(i) +
                                  std::string(200, 'x'));
                if (i == 0)
                    (void)!::write(ready[1], "r", 1); // one save done: the kill lands later
            }
        }
        char byte;
        ::close(ready[1]);
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(delay_us(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!std::filesystem::exists(dir / "folders.json"))
            continue;
        auto text = test::read_text(dir / "folders.json");
        auto reg = parse_folders(text);
        ASSERT_TRUE(reg) << "round " << round << ": " << text.substr(0, 200);
        EXPECT_LE(reg->size(), MAX_FOLDERS);
        ++parsed;
    }
    EXPECT_GT(parsed, 0);
}

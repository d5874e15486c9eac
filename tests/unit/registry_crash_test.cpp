// A process registering folders is killed at random moments; the file it leaves
// must always parse to a complete registry holding the last folder whose save returned.
#include "folder/registry.hpp"
#include "stress.hpp"
#include "temp_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tovrin;
using namespace tovrin::folder;

namespace {

// Round and index make each path unique; the 200 extra characters make every record longer, so
// each save has more bytes to write.
std::string folder_name(int round, long i) {
    return "/round" + std::to_string(round) + "/" + std::to_string(i) + std::string(200, 'x');
}

} // namespace

TEST(RegistryCrash, KilledMidSaveLeavesCompleteFile) {
    test::TempDir dir;
    const int rounds = static_cast<int>(test::stress_size(60, 200));
    // The fixed seed repeats the same delays on each run, though where a kill lands still depends
    // on scheduling.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delay_us(0, 4000);
    int parsed = 0, lost = 0;
    for (int round = 0; round < rounds; ++round) {
        // One byte per save that returned.
        int saved[2];
        ASSERT_EQ(::pipe(saved), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child starts from the file the previous round left, so the registry carries over
            // from kill to kill.
            Folders f(std::string(32, 'a'), load_folders(dir / "folders.json"),
                      dir / "folders.json");
            // The loop has no exit: the child must never return into the test body it shares with
            // the parent.
            for (long i = 0;; ++i) {
                f.register_folder(folder_name(round, i));
                (void)!::write(saved[1], "s", 1);
            }
        }
        // The parent has to close its own write end, or the read loop below would wait forever for
        // end of file.
        char byte;
        ::close(saved[1]);
        ASSERT_EQ(::read(saved[0], &byte, 1), 1); // one save done: the kill lands later
        ::usleep(static_cast<useconds_t>(delay_us(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Starts at 1 for the byte already read. The child has been reaped by now, so the count is
        // final.
        long returned = 1;
        char buf[4096];
        for (ssize_t n; (n = ::read(saved[0], buf, sizeof buf)) > 0;)
            returned += n;
        ::close(saved[0]);

        auto text = test::read_text(dir / "folders.json");
        auto reg = parse_folders(text);
        ASSERT_TRUE(reg) << "round " << round << ": " << text.substr(0, 200);
        EXPECT_LE(reg->size(), MAX_FOLDERS);
        // Indices start at 0: 5 bytes mean that saves 0 to 4 returned, and index 4 must be
        // present. One more save may have reached the file without sending its byte, so the path
        // is searched for among all entries.
        const std::string last = folder_name(round, returned - 1);
        bool kept = std::any_of(reg->begin(), reg->end(),
                                [&](const auto& e) { return e.second.path == last; });
        lost += !kept;
        EXPECT_TRUE(kept) << "round " << round << ": save " << returned - 1 << " returned";
        ++parsed;
    }
    EXPECT_EQ(parsed, rounds);
    test::stress_figure("2 kills mid-save (folders.json)", std::to_string(rounds) + " kills",
                        std::to_string(parsed) + " loads; " + std::to_string(lost) +
                            " returned saves lost");
}

// Races against link swaps, writers killed mid-write, and writes that run out of room.
// scripts/stress runs the first two at full size (see stress.hpp).
#include "folder/read.hpp"
#include "folder/remove.hpp"
#include "folder/walk.hpp"
#include "folder/write.hpp"
#include "stress.hpp"
#include "temp_dir.hpp"

#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

using namespace tovrin;
using namespace tovrin::folder;
using tovrin::test::read_text;
using tovrin::test::stress_figure;
using tovrin::test::stress_size;
using tovrin::test::TempDir;
using tovrin::test::tree_of;
using tovrin::test::write_text;
namespace fs = std::filesystem;

namespace {

// Resumes one character after each hit, so overlapping matches count too.
long count_marker(std::string_view text, std::string_view marker) {
    long n = 0;
    for (size_t at = text.find(marker); at != std::string_view::npos;
         at = text.find(marker, at + 1))
        ++n;
    return n;
}

} // namespace

// One thread keeps exchanging a real folder with a link to an outside one while three others read,
// walk, write and remove through that name. An operation that checks the path first and opens it
// later by name would end up outside.
TEST(FolderRace, SwappedLinkNeverLeadsOutside) {
    TempDir dir;
    fs::path root = dir / "root", outside = dir / "outside";
    // This text exists only in files outside the root, so finding it in an answer proves an
    // escape. outside-only-name does the same for listings.
    const std::string marker = "OUTSIDE-BYTES";
    write_text(root / "inside/f", "inside");
    write_text(root / "inside/sub/g", "inside");
    write_text(outside / "f", marker);
    write_text(outside / "sub/g", marker);
    write_text(outside / "del.txt", marker);
    write_text(outside / "outside-only-name", marker);
    fs::create_directory_symlink(outside, root / "swap");
    const auto before = tree_of(outside);

    const long min_swaps = stress_size(100, 50000);
    const int iterations = static_cast<int>(stress_size(3000, 20000));
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        // RENAME_EXCHANGE swaps the two names atomically, so both exist at each moment and
        // "inside" is in turn the real folder and the link.
        while (!stop) {
            ::renameat2(AT_FDCWD, (root / "inside").c_str(), AT_FDCWD, (root / "swap").c_str(),
                        RENAME_EXCHANGE);
            ++swaps;
        }
    });
    asio::thread_pool walk_pool(2);
    std::atomic<long> leaked_bytes{0}, walk_leaks{0}, operations{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&, t] {
            // Workers go on past their iterations until enough swaps have happened, so a slow
            // swapper cannot make the test pass without real contention.
            for (int i = 0; i < iterations || swaps < min_swaps; ++i) {
                auto answer = read_files(root, {"inside/f", "inside/sub/g"});
                // A failed read is expected during a swap and counts as empty text.
                leaked_bytes += count_marker(answer ? answer->view() : std::string_view(), marker) *
                                static_cast<long>(marker.size());
                // Each worker walks in one round out of eight, and each in a different one,
                // because walks cost more than the other calls.
                if (i % 8 == t) {
                    auto listing = walk_folder(root, {}, {}, WALK_LIMIT,
                                               WalkHelpers{walk_pool.get_executor(), 2});
                    walk_leaks += count_marker(listing, "outside-only-name");
                }
                (void)write_file(root, {"inside", "new" + std::to_string(t) + ".txt"}, "w");
                (void)write_file(root, {"inside", "sub", "g"}, "w");
                (void)write_file(root, {"inside", "del.txt"}, "d");
                (void)remove_file(root, {"inside", "del.txt"});
                (void)remove_file(root, {"inside", "sub", "g"});
                operations += 7;
            }
        });
    for (auto& w : workers)
        w.join();
    // Must follow the joins: the workers wait for the swap count to rise, and stopping the swapper
    // earlier could leave them looping forever.
    stop = true;
    swapper.join();

    const auto after = tree_of(outside);
    long changed = 0;
    // Counts entries that vanished or differ; the loop after it adds those that are new.
    for (const auto& [path, what] : before)
        changed += !after.contains(path) || after.at(path) != what;
    for (const auto& [path, what] : after)
        changed += !before.contains(path);
    stress_figure("1 escape races", std::to_string(swaps.load()) + " swaps",
                  std::to_string(operations.load()) + " ops; " +
                      std::to_string(leaked_bytes.load()) + " bytes read outside; " +
                      std::to_string(walk_leaks.load()) + " outside names listed; " +
                      std::to_string(changed) + " outside entries changed");
    EXPECT_EQ(leaked_bytes, 0);
    EXPECT_EQ(walk_leaks, 0);
    EXPECT_GE(swaps, min_swaps);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(after, before);
}

TEST(FolderCrash, KilledWriterLeavesOldOrNewContent) {
    TempDir dir;
    fs::path root = dir / "root";
    const int rounds = static_cast<int>(stress_size(40, 200));
    const size_t max_size = stress_size(1 << 20, 8 << 20);
    // The fixed seed repeats the same sizes and delays in each run; only the moment of the kill
    // within a write varies.
    std::mt19937 rng(7);
    std::uniform_int_distribution<size_t> size_of(0, max_size);
    std::uniform_int_distribution<int> delay(0, 30000);
    write_text(root / "t.txt", "");
    // Starts empty to match the file just written, so a kill before the first write finishes still
    // counts as whole.
    std::string current;
    long torn = 0;
    for (int round = 0; round < rounds; ++round) {
        // Sizes from empty to the largest, each round with its own pair of contents.
        const std::string a(round % 10 == 0 ? 0 : size_of(rng),
                            static_cast<char>('a' + round % 26));
        // Rounds 0, 10, 20 use an empty first content, and rounds 5, 15, 25 the largest second
        // one. Lower and upper case keep the two apart, so a mixture cannot pass for either.
        const std::string b(round % 10 == 5 ? max_size : size_of(rng),
                            static_cast<char>('A' + round % 26));
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child never leaves this loop; only the kill ends it, after a delay of up to 30
            // ms.
            for (int i = 0;; ++i)
                (void)write_file(root, {"t.txt"}, i % 2 ? a : b);
        }
        ::usleep(static_cast<useconds_t>(delay(rng)));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        auto text = read_text(root / "t.txt");
        // The previous content is allowed as well, since the child may die before its first write
        // takes effect.
        bool whole = text == current || text == a || text == b;
        torn += !whole;
        EXPECT_TRUE(whole) << "round " << round << " size " << text.size();
        // What survived this round is the old content for the next one.
        current = std::move(text);
    }
    stress_figure("2 kills mid-write (folder_write)", std::to_string(rounds) + " kills",
                  "0-" + std::to_string(max_size >> 20) + " MiB; " + std::to_string(torn) +
                      " torn targets");
}

namespace {

// Runs write_file in a child under a file-size limit; returns its error text ("" on success).
std::string write_under_size_limit(const fs::path& root, std::vector<std::string> parts,
                                   const platform::Bytes& body, rlim_t limit) {
    int pipefd[2];
    if (::pipe(pipefd) != 0)
        return "pipe";
    // The limit applies to a whole process, so it is set in a child and leaves the test runner
    // free to write.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child.
        rlimit lim{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        // The child's memory is its own, so the error text goes back to the parent through the
        // pipe.
        auto r = write_file(root, std::move(parts), body);
        std::string text = r ? "" : r.error();
        (void)!::write(pipefd[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipefd[1]);
    std::string text;
    char buf[256];
    // Ends when the pipe has no writer left, which is why the parent closes its own write end
    // first; otherwise this would wait forever.
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    ::close(pipefd[0]);
    ::waitpid(pid, nullptr, 0);
    return text;
}

} // namespace

TEST(FolderFull, WritesThatRunOutOfRoomLeaveTheTargetAlone) {
    TempDir dir;
    fs::path root = dir / "root";
    write_text(root / "old.txt", std::string(1000, 'o'));
    write_text(root / "sub/keep", "k");
    // Limits of 64 KiB and 4096 bytes let part of the body through before failing, while a limit
    // of zero stops the first byte.
    struct Case {
        const char* name;
        std::vector<std::string> parts;
        size_t body;
        rlim_t limit;
    } cases[] = {
        {"existing target, body over the limit", {"old.txt"}, 1 << 20, 64 << 10},
        {"new target", {"new.txt"}, 1 << 20, 64 << 10},
        {"new target in a subfolder", {"sub", "new.bin"}, 300000, 4096},
        {"limit of zero", {"old.txt"}, 10, 0},
    };
    int refused = 0, changed = 0;
    // A body from the page comes in shared memory and takes another path to the file.
    for (const bool shared : {false, true}) {
        for (const auto& c : cases) {
            const std::string text(c.body, 'x');
            platform::Bytes body = text;
            if (shared)
                body = *platform::SharedMemory::copy_of(text);
            // Taken anew for each write, so a change left by one case is not blamed on the next.
            const auto before = tree_of(root);
            auto error = write_under_size_limit(root, c.parts, body, c.limit);
            refused += error == "File too large (os error 27)";
            changed += tree_of(root) != before;
            EXPECT_EQ(error, "File too large (os error 27)")
                << c.name << (shared ? " (shared)" : "");
            // Comparing the whole tree catches a damaged target and also a temporary file left
            // beside it.
            EXPECT_EQ(tree_of(root), before) << c.name << (shared ? " (shared)" : "");
        }
    }
    stress_figure("3 full disk: RLIMIT_FSIZE", std::to_string(2 * std::size(cases)) + " writes",
                  std::to_string(refused) + " refused with the error text; " +
                      std::to_string(changed) + " folders changed (targets or temporary files)");
}

TEST(FolderFull, WriteOnAFullFilesystem) {
    TempDir dir;
    fs::path root = dir / "small";
    fs::create_directory(root);
    // Mounting needs privileges that a test run often lacks, so a refusal skips the test instead
    // of failing it.
    if (::mount("tmpfs", root.c_str(), "tmpfs", 0, "size=256k") != 0) {
        stress_figure("3 full disk: small filesystem", "-", "not run: mount refused");
        GTEST_SKIP() << "no small filesystem: mount refused";
    }
    // The old 100000 bytes fit into 256 KiB, but 400000 new ones cannot, whether or not the old
    // file is kept meanwhile.
    write_text(root / "old.txt", std::string(100000, 'o'));
    const auto before = tree_of(root);
    auto r = write_file(root, {"old.txt"}, std::string(400000, 'n'));
    // Must be read before the unmount, which would uncover the empty directory beneath.
    auto after = tree_of(root);
    ::umount2(root.c_str(), MNT_DETACH);
    stress_figure("3 full disk: small filesystem", "256 KiB tmpfs, 400 KB write",
                  (r ? std::string("written") : r.error()) + "; folder " +
                      (after == before ? "unchanged" : "changed"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No space left on device (os error 28)");
    EXPECT_EQ(after, before);
}

// The walk with helper threads, and with its files sent in parts ahead of the answer,
// against a plain one-thread walk over random trees: the same files in the same order, the
// same secrets and more, wherever the limit cuts.
#include "core/clock.hpp"
#include "core/env.hpp"
#include "core/json.hpp"
#include "folder/walk.hpp"
#include "stress.hpp"
#include "temp_dir.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <sys/stat.h>

using namespace tovrin;
using namespace tovrin::folder;
using tovrin::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The defaulted == compares the vectors element by element, so two listings with the same files in
// another order are unequal.
struct Listing {
    std::vector<std::tuple<std::string, uint64_t, uint64_t>> files;
    uint64_t secrets = 0;
    bool more = false;
    bool operator==(const Listing&) const = default;
};

Listing parse(const std::string& text) {
    auto j = json::parse(text);
    Listing l;
    for (auto& f : j["files"])
        l.files.emplace_back(f["path"], f["size"], f["mtime"]);
    l.secrets = j["secrets"];
    l.more = j["more"];
    return l;
}

// The walk's parts, then its answer, as the page puts them together.
struct InParts {
    Listing listing;
    size_t parts = 0;
};

// The answer carries just the files not yet sent, so they are appended after those of the parts,
// and a part out of turn shows up as a wrong order. The callback appends without a lock: parts
// must come one at a time, and none after walk_folder returns.
InParts walk_in_parts(const fs::path& root, const std::vector<std::string>& ignore,
                      const std::vector<std::string>& secret_dirs, size_t limit,
                      std::optional<WalkHelpers> helpers, size_t min_bytes) {
    std::vector<std::string> parts;
    auto answer = json::parse(walk_folder(
        root, ignore, secret_dirs, limit, helpers,
        WalkParts{min_bytes, [&](std::string part) { parts.push_back(std::move(part)); }}));
    json files = json::array();
    for (const auto& part : parts) {
        auto got = json::parse(part);
        // An empty part would leave the joined list unchanged, so only this check can notice it.
        EXPECT_FALSE(got.empty()) << "an empty part";
        for (auto& f : got)
            files.push_back(std::move(f));
    }
    for (auto& f : answer["files"])
        files.push_back(std::move(f));
    // With the joined list put back, parse sees the shape of an undivided answer; secrets and more
    // come from the final answer alone.
    answer["files"] = std::move(files);
    return {parse(answer.dump()), parts.size()};
}

bool has(const std::vector<std::string>& names, const std::string& n) {
    return std::find(names.begin(), names.end(), n) != names.end();
}

// The rules read literally: a stack of directories, each listed entry by entry.
Listing reference_walk(const fs::path& root, const std::vector<std::string>& ignore,
                       const std::vector<std::string>& secret_dirs, size_t limit) {
    Listing out;
    // Last in, first out: a directory is listed to its end before any subdirectory is entered, and
    // the subdirectory met last comes first. If the root yields f, d1, d2, the files are f, then
    // those under d2, then those under d1.
    std::vector<std::pair<fs::path, std::string>> stack{{root, ""}};
    while (!stack.empty()) {
        // A copy, not a reference, because pop_back destroys the element.
        auto [dir_path, prefix] = stack.back();
        stack.pop_back();
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(dir_path.c_str()), ::closedir);
        if (!dir)
            continue;
        while (auto* e = ::readdir(dir.get())) {
            std::string raw = e->d_name;
            if (raw == "." || raw == "..")
                continue;
            // Filters and listed paths use the converted name, while lstat and the later opendir
            // need the raw bytes, as a name with invalid UTF-8 may not survive the conversion.
            std::string name = lossy_utf8(raw);
            struct stat st {};
            // Ignoring comes first, so a name in both lists is not counted as a secret. lstat sees
            // a link itself rather than its target; following links would never end on the trees
            // below, where some point at their own directory.
            if (has(ignore, name) || ::lstat((dir_path / raw).c_str(), &st) != 0 ||
                S_ISLNK(st.st_mode))
                continue;
            std::string rel = prefix.empty() ? name : prefix + "/" + name;
            // Only directories can be secret: a plain file named ".ssh" is listed like any other.
            if (!S_ISDIR(st.st_mode)) {
                out.files.emplace_back(rel, st.st_size, to_ms(st.st_mtim));
                // Tested after the file is added, so reaching the limit sets more even when
                // nothing is left: five files with limit 5 give more, with limit 6 they do not.
                // Secret directories not yet met at the cut stay uncounted.
                if (out.files.size() >= limit) {
                    out.more = true;
                    return out;
                }
            } else if (has(secret_dirs, name)) {
                ++out.secrets;
            } else {
                stack.emplace_back(dir_path / raw, rel);
            }
        }
    }
    return out;
}

// Names that JSON must escape, one that is invalid UTF-8, one outside ASCII, and the names that
// the filters of the random test look for.
const std::vector<std::string> NAMES = {
    "a",        "b.txt",        "node_modules", ".ssh", "secrets", "q\"uote", "back\\slash",
    "ctl\x01x", "\xff\xfe-bad", "\xd0\x96.md",  "dist", "x y",     "c",       "deep",
};

// Each choice comes from the one seeded generator, so the seed printed by a failed check makes the
// same tree again in the same build. Adding or moving a pick changes the trees of all seeds.
class TreeMaker {
public:
    explicit TreeMaker(unsigned seed) : rng_(seed) {}

    void fill(const fs::path& dir, int depth) {
        const int entries = pick(0, depth == 0 ? 12 : 7);
        for (int i = 0; i < entries; ++i) {
            // The suffix makes names such as "a0" and "c1", which the third filter set needs; a
            // quarter of the draws take a bare name instead, so that "node_modules" or ".ssh" can
            // match exactly.
            std::string name = NAMES[pick(0, int(NAMES.size()) - 1)] + std::to_string(pick(0, 2));
            if (pick(0, 3) == 0)
                name = NAMES[pick(0, int(NAMES.size()) - 1)];
            const fs::path p = dir / name;
            // symlink_status also finds a dangling link. Plain exists would follow it, report
            // nothing there, and let the later steps run into the taken name.
            if (fs::exists(fs::symlink_status(p)))
                continue;
            switch (pick(0, 9)) {
            case 0:
                fs::create_symlink(dir, p);
                break;
            case 1:
                fs::create_symlink(p.string() + "-missing", p);
                break;
            case 2:
            case 3:
            case 4:
                // Three draws in ten make a directory, but at depth 4 they fall through to a plain
                // file, which bounds the recursion.
                if (depth < 4) {
                    fs::create_directory(p);
                    fill(p, depth + 1);
                    break;
                }
                [[fallthrough]];
            default:
                make_file(p);
            }
        }
    }

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

private:
    void make_file(const fs::path& p) {
        test::write_text(p, std::string(pick(0, 40), 'x'));
        // Some times before 1970, which list as 0.
        struct timespec t[2] = {{pick(-5000, 2000000000), pick(0, 999999999)}, {}};
        // utimensat takes the access time first and the modification time second; the walk lists
        // the second.
        t[1] = t[0];
        ::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW);
    }

    std::mt19937 rng_;
};

} // namespace

TEST(FolderWalkProperty, HelpersGiveTheOneThreadAnswerOnRandomTrees) {
    asio::thread_pool pool(3);
    const long trees = test::stress_size(30, 1000);
    for (unsigned seed = 1; seed <= trees; ++seed) {
        TempDir dir;
        TreeMaker maker(seed);
        maker.fill(dir.path(), 0);
        // Counted without filters, this is the most files any filter set can list, so limit total
        // + 1 is never reached and gives one uncut walk. An empty tree still gets a round with
        // limit 1.
        const size_t total = reference_walk(dir.path(), {}, {}, SIZE_MAX).files.size();
        struct Filters {
            std::vector<std::string> ignore, secret;
        } filters[] = {{{}, {}}, {{"node_modules", "dist"}, {".ssh", "secrets"}}, {{"c1"}, {"a0"}}};
        // Every cut: the limit may fall just before a secret directory or a subdirectory.
        for (const auto& f : filters)
            for (size_t limit = 1; limit <= total + 1; ++limit) {
                const auto want = reference_walk(dir.path(), f.ignore, f.secret, limit);
                // Zero passes no helpers at all, so walk_folder's own one-thread path is checked
                // against the reference too.
                for (size_t helpers : {0, 1, 3}) {
                    auto got = parse(walk_folder(
                        dir.path(), f.ignore, f.secret, limit,
                        helpers ? std::optional(WalkHelpers{pool.get_executor(), helpers})
                                : std::nullopt));
                    ASSERT_EQ(got, want) << "seed " << seed << " limit " << limit << " helpers "
                                         << helpers << " ignore/secret set " << (&f - filters);
                }
                // Only the joined listing is compared, since the number of parts depends on the
                // size asked for.
                for (size_t min_bytes : {1, 300})
                    ASSERT_EQ(walk_in_parts(dir.path(), f.ignore, f.secret, limit,
                                            WalkHelpers{pool.get_executor(), 3}, min_bytes)
                                  .listing,
                              want)
                        << "seed " << seed << " limit " << limit << " parts of " << min_bytes
                        << " ignore/secret set " << (&f - filters);
            }
    }
}

TEST(FolderWalkProperty, DeepChainAndWideDirectory) {
    TempDir dir;
    // A chain deeper than a path may be long: every level is opened from its parent.
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    // 1500 levels of "level/" make 9000 bytes, beyond Linux's 4096 for one path, so the chain can
    // only be built through descriptors. Each level holds one file.
    for (int i = 0; i < 1500; ++i) {
        ASSERT_EQ(::mkdirat(fd, "level", 0755), 0);
        ::close(::openat(fd, "f", O_CREAT | O_WRONLY, 0644));
        // The next level is opened before its parent is closed, because the name is resolved
        // against the parent's descriptor.
        int next = ::openat(fd, "level", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ::close(fd);
    fs::create_directory(dir / "wide");
    for (int i = 0; i < 3000; ++i)
        test::write_text(dir / "wide" / ("file-with-a-long-name-" + std::to_string(i)), "");
    asio::thread_pool pool(2);
    // 1000 cuts inside whichever of the two trees is walked first, 3500 always gets into the
    // second, and WALK_LIMIT is expected to take in all 1500 + 3000 = 4500 files.
    for (size_t limit : {size_t(1000), size_t(3500), WALK_LIMIT}) {
        auto got =
            parse(walk_folder(dir.path(), {}, {}, limit, WalkHelpers{pool.get_executor(), 2}));
        EXPECT_EQ(got.files.size(), std::min<size_t>(limit, 4500));
        // The one-thread walk is the measure here: reference_walk opens directories by full path
        // and would skip the deep end of the chain.
        EXPECT_EQ(got, parse(walk_folder(dir.path(), {}, {}, limit))) << limit;
        auto in_parts =
            walk_in_parts(dir.path(), {}, {}, limit, WalkHelpers{pool.get_executor(), 2}, 64 << 10);
        EXPECT_EQ(in_parts.listing, got) << limit;
        // A cut walk may end inside the wide directory, before any part.
        if (limit == WALK_LIMIT) {
            // The paths of the chain alone add up to more than six million bytes, so parts of 64
            // KiB must come more than once.
            EXPECT_GE(in_parts.parts, 2u);
        }
    }
}

TEST(FolderWalkProperty, EndsWhenThePoolIsBusy) {
    TempDir dir;
    for (int i = 0; i < 20; ++i)
        test::write_text(dir / std::to_string(i) / "f", "x");
    asio::thread_pool pool(1);
    std::promise<void> release;
    // The gate holds the pool's only thread, so no helper can start and the calling thread has to
    // finish the walk alone. A walk that waited for its helpers would hang here.
    asio::post(pool, [gate = release.get_future()]() mutable { gate.wait(); });
    auto got =
        parse(walk_folder(dir.path(), {}, {}, WALK_LIMIT, WalkHelpers{pool.get_executor(), 4}));
    // Must come before the pool is destroyed, which joins the thread waiting on the gate. Helpers
    // still queued may start now, after walk_folder has returned.
    release.set_value();
    EXPECT_EQ(got.files.size(), 20u);
}

// The sweep after a runner over 100 000 files in 1000 folders holding 20 repositories the
// agent made (as they are, then each with a planted key and hook), against find over the
// same tree (warm cache); and the launch-time search of a
// repository whose config names a hooks folder and an included file (one git to read it),
// against one `git config --list` of the same file.
#include "agent/git_protection.hpp"
#include "agent/git_snapshot.hpp"
#include "agent/git_sweep.hpp"
#include "programs.hpp"
#include "temp_dir.hpp"
#include "timing.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    namespace fs = std::filesystem;
    tovrin::test::TempDir dir;
    const fs::path root = fs::canonical(dir.path()) / "tree";
    for (int d = 0; d < 1000; ++d) {
        auto sub = root / ("d" + std::to_string(d));
        fs::create_directories(sub);
        for (int f = 0; f < 100; ++f)
            ::close(::open((sub / ("f" + std::to_string(f) + ".txt")).c_str(), O_CREAT | O_WRONLY,
                           0644));
        if (d % 50 == 0)
            bench::run_quiet({"git", "init", "-q", (sub / "repo").string()});
    }
    const tovrin::agent::SweepPlan plan{root, {}, {}, {}, {}};
    const tovrin::agent::UserGitConfig user{};
    size_t changes = 0;
    auto sweep = [&] {
        changes += tovrin::agent::sweep_git(plan, user, dir / "agent-places").size();
    };
    auto find = [&] { bench::run_quiet({"find", root.string(), "-type", "f"}); };
    sweep();
    find();
    std::vector<double> t_sweep, t_find;
    for (int round = 0; round < 9; ++round) {
        t_sweep.push_back(bench::seconds(sweep));
        t_find.push_back(bench::seconds(find));
    }
    bench::report("git sweep 100000 files, 20 repositories (vs find)", median(t_sweep),
                  median(t_find), "s", "changes " + std::to_string(changes));
    // Each repository with a planted key and hook: two gits and a few renames per repository.
    std::vector<double> t_planted;
    for (int round = 0; round < 5; ++round) {
        for (int d = 0; d < 1000; d += 50) {
            const fs::path repo = root / ("d" + std::to_string(d)) / "repo";
            bench::run_quiet({"git", "-C", repo.string(), "config", "core.fsmonitor", "true"});
            ::close(::open((repo / ".git/hooks/pre-commit").c_str(), O_CREAT | O_WRONLY, 0755));
        }
        changes = 0;
        t_planted.push_back(bench::seconds(sweep));
    }
    bench::report("git sweep, 20 planted repositories (vs find)", median(t_planted), median(t_find),
                  "s", "changes " + std::to_string(changes));

    const fs::path repo = fs::canonical(dir.path()) / "project";
    bench::run_quiet({"git", "init", "-q", repo.string()});
    fs::create_directories(repo / ".githooks");
    bench::run_quiet({"git", "-C", repo.string(), "config", "core.hooksPath", ".githooks"});
    bench::run_quiet({"git", "-C", repo.string(), "config", "include.path", "../.shared"});
    ::close(::open((repo / ".shared").c_str(), O_CREAT | O_WRONLY, 0644));
    auto search = [&] { tovrin::agent::find_git_protection(repo, user); };
    auto git = [&] {
        bench::run_quiet({"git", "config", "--file", (repo / ".git/config").string(), "--list"});
    };
    bench::report("launch git search, config naming files (vs one git)",
                  bench::median_seconds(15, search), bench::median_seconds(15, git), "s");
    // A plain repository: no git runs at all.
    const fs::path plain = fs::canonical(dir.path()) / "plain";
    bench::run_quiet({"git", "init", "-q", plain.string()});
    auto plain_search = [&] { tovrin::agent::find_git_protection(plain, user); };
    bench::report("launch git search, plain repository (vs one git)",
                  bench::median_seconds(15, plain_search), bench::median_seconds(15, git), "s");
    // The snapshot at the Landlock level, after the search: a plain repository, then one
    // with four active hooks of 4 KiB, against the search itself.
    auto snapshot_against_search = [&](const fs::path& at, const char* what) {
        const tovrin::agent::GitProtection found = tovrin::agent::find_git_protection(at, user);
        const int fd = ::open(at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        size_t digests = 0;
        auto snapshot = [&] { digests = tovrin::agent::take_git_snapshot(fd, at, found).size(); };
        auto search = [&] { tovrin::agent::find_git_protection(at, user); };
        const double ours = 1e6 * bench::median_seconds(31, snapshot);
        bench::report(what, ours, 1e6 * bench::median_seconds(31, search), "us",
                      "digests " + std::to_string(digests));
        ::close(fd);
    };
    snapshot_against_search(plain, "launch git snapshot, plain (vs the search)");
    for (const char* hook : {"pre-commit", "commit-msg", "pre-push", "post-checkout"}) {
        const fs::path file = plain / ".git/hooks" / hook;
        const int h = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0755);
        (void)!::write(h, std::string(4096, '#').data(), 4096);
        ::close(h);
    }
    snapshot_against_search(plain, "launch git snapshot, 4 hooks (vs the search)");
}

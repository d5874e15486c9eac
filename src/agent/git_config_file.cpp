/*
 * Runs git as a child process to list or edit configuration text held in memory. run_git carries
 * both uses: listing feeds the text through stdin and parses the NUL-separated output, while
 * removing keys works on a file in a PrivateCopy that is deleted afterwards. The caller's text is
 * left as it was, and results come back as new values. config_references tries a word search
 * first, so git is started only for text that could name a file.
 */
#include "agent/git_config_file.hpp"

#include "platform/dirs.hpp"
#include "platform/process.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

namespace tovrin::agent {

namespace fs = std::filesystem;

namespace {

// git reads nothing of the user's: only the file named.
const std::vector<std::string> git_environment = {"PATH=/usr/bin:/bin", "GIT_CONFIG_NOSYSTEM=1",
                                                  "GIT_CONFIG_GLOBAL=/dev/null", "HOME=/"};

struct GitRun {
    int code = -1;
    std::string output;
};

// `args` from "git" on: the first is replaced by git's own path. `input` goes to its stdin:
// git reads all of a configuration before it writes, so one pipe at a time suffices.
Result<GitRun> run_git(std::vector<std::string> args,
                       std::optional<std::string_view> input = std::nullopt) {
    auto git = platform::find_on_path("git");
    if (!git)
        return fail("git is not installed");
    args[0] = git->string();
    platform::SpawnOptions opts{.argv = std::move(args), .env = git_environment, .cwd = "/"};
    opts.pipe_stdout = true;
    opts.pipe_stdin = input.has_value();
    auto child = TRY(platform::spawn(opts));
    if (input) {
        auto written = platform::write_all(child.stdin_fd.get(), *input);
        // Closing the pipe tells git that its input has ended; left open, git would wait for more
        // and the read loop below would not finish.
        child.stdin_fd.reset();
        if (!written) {
            // The early return skips wait_exit, so the child is ended and reaped here.
            platform::kill_and_reap(child.pid);
            return fail(written.error());
        }
    }
    GitRun run;
    char buf[8192];
    for (ssize_t n; (n = ::read(child.stdout_fd.get(), buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        run.output.append(buf, static_cast<size_t>(n));
    }
    child.stdout_fd.reset();
    run.code = platform::wait_exit(child.pid);
    return run;
}

// A folder of the app's own for a copy git may change; gone with this.
class PrivateCopy {
public:
    static Result<PrivateCopy> of(std::string_view text) {
        g_autoptr(GError) error = nullptr;
        g_autofree char* dir = g_dir_make_tmp("tovrin-git-XXXXXX", &error);
        if (!dir)
            return fail(error->message);
        // From here on the destructor owns the folder, so a failed open or write below removes it
        // as well.
        PrivateCopy copy(dir);
        platform::UniqueFd f(::open(copy.file().c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!f)
            return fail(copy.file().string() + ": " + sys_error_text(errno));
        TRY(platform::write_all(f.get(), text));
        return copy;
    }
    // The source is left with an empty path, which its destructor skips; otherwise a move would
    // delete the folder still in use.
    PrivateCopy(PrivateCopy&& o) noexcept : dir_(std::exchange(o.dir_, {})) {}
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;
    PrivateCopy& operator=(PrivateCopy&&) = delete;
    ~PrivateCopy() {
        if (dir_.empty())
            return;
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path file() const { return dir_ / "config"; }

private:
    explicit PrivateCopy(fs::path dir) : dir_(std::move(dir)) {}
    fs::path dir_;
};

} // namespace

Result<std::vector<ConfigEntry>> list_config(std::string_view text) {
    auto run =
        TRY(run_git({"git", "config", "--no-includes", "--file", "-", "--list", "--null"}, text));
    if (run.code != 0)
        return fail("git config could not read it (exit " + std::to_string(run.code) + ")");
    return parse_config_list(run.output);
}

ConfigReferences config_references(std::string_view text, const fs::path& base, const fs::path& top,
                                   const fs::path& home) {
    ConfigReferences refs;
    if (!may_reference_files(text))
        return refs;
    auto entries = list_config(text);
    if (!entries)
        return refs;
    // Includes are relative to the file, the hooks folder to the worktree: with base /r/.git and
    // top /r, an include of x gives /r/.git/x and a hooksPath of x gives /r/x. A later hooksPath
    // replaces an earlier one.
    for (const auto& e : *entries) {
        if (names_included_file(e.key))
            refs.included.push_back(config_path(e.value, base, home));
        else if (e.key == "core.hookspath")
            refs.hooks_path = config_path(e.value, top, home);
    }
    return refs;
}

Result<std::string> without_keys(std::string_view text, const std::vector<std::string>& keys) {
    // git changes a configuration through a lock file beside it and a rename, so the copy gets a
    // folder of its own, and the result is read back by path once all keys are done.
    auto copy = TRY(PrivateCopy::of(text));
    for (const auto& key : keys) {
        auto run =
            TRY(run_git({"git", "config", "--file", copy.file().string(), "--unset-all", key}));
        // 5: the key is gone already (a second spelling of it).
        if (run.code != 0 && run.code != 5)
            return fail("git config could not remove " + key + " (exit " +
                        std::to_string(run.code) + ")");
    }
    return platform::read_file(copy.file());
}

} // namespace tovrin::agent

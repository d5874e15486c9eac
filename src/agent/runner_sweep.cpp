/*
 * Runs the git sweep of a runner's folder and keeps a marker file that lets a later run of the app
 * finish a sweep this one did not reach. leave_sweep_marker writes the marker and lists the key as
 * live; run_sweep or drop_sweep_marker takes both away again. sweep_pending handles a marker whose
 * key is not live, and sweep_all_pending applies it to each agent folder. One mutex covers the
 * live set and the marker files, and is held for the whole of a sweep.
 */
#include "agent/runner_sweep.hpp"

#include "agent/agent_home.hpp"
#include "core/log.hpp"
#include "platform/dirs.hpp"
#include "platform/no_follow.hpp"
#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace tovrin::agent {

namespace fs = std::filesystem;

namespace {

constexpr const char* marker_name = "sweep-pending";

// One sweep at a time: the app's start and a runner's start may find the same marker. A
// marker of a runner of this run of the app is its own, not one left pending.
struct Sweeps {
    std::mutex lock;
    std::set<std::string> live;
};
// Built at first use, and shared by all the functions below.
Sweeps& sweeps() {
    static Sweeps s;
    return s;
}

// The caller must hold the lock. It is not taken here, because std::mutex is not recursive.
std::vector<std::string> sweep_now(const FolderSweep& sweep) {
    auto cache = platform::cache_dir();
    auto changes =
        sweep_git(sweep.plan, read_user_git_config(), cache.value_or(fs::path("/nonexistent")));
    for (const auto& change : changes)
        log::warning("the agent changed git settings: " + change);
    // The marker goes only after the sweep is done, so a crash in between leaves it to be swept
    // again.
    if (auto marker = sweep_marker_path(sweep.key)) {
        std::error_code ec;
        fs::remove(*marker, ec);
    }
    sweeps().live.erase(sweep.key);
    return changes;
}

// Splits the marker at its first newline: the folder id before it, the plan's text after it. A
// marker with no newline or with an unparsable plan gives nullopt and stays on disk.
std::optional<FolderSweep> read_marker(const std::string& key) {
    auto path = sweep_marker_path(key);
    if (!path)
        return std::nullopt;
    auto text = platform::read_file(*path);
    if (!text)
        return std::nullopt;
    std::string_view rest = *text;
    const size_t nl = rest.find('\n');
    if (nl == std::string_view::npos)
        return std::nullopt;
    auto plan = parse_marker(rest.substr(nl + 1));
    if (!plan) {
        log::warning(path->string() + ": unreadable, left in place");
        return std::nullopt;
    }
    return FolderSweep{key, std::string(rest.substr(0, nl)), std::move(*plan)};
}

} // namespace

std::optional<fs::path> sweep_marker_path(const std::string& key) {
    auto dir = agent_dir(key);
    return dir ? std::optional(*dir / marker_name) : std::nullopt;
}

Result<void> leave_sweep_marker(const FolderSweep& sweep) {
    auto dir = TRY(agent_dir(sweep.key));
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        return fail(dir.string() + ": " + sys_error_text(ec.value()));
    ::chmod(dir.c_str(), 0700);
    // Held until the marker is written, so that sweep_pending cannot see the file while its key is
    // not yet live.
    std::lock_guard g(sweeps().lock);
    sweeps().live.insert(sweep.key);
    // Only a crash of the app is to be survived, not of the machine: no fsync at each start.
    platform::UniqueFd at(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!at)
        return fail(dir.string() + ": " + sys_error_text(errno));
    // A second call for the same key replaces the marker's content. The id must hold no newline,
    // since read_marker cuts at the first one.
    TRY(platform::replace_file_at(at.get(), marker_name,
                                  sweep.folder_id + "\n" + marker_text(sweep.plan)));
    return {};
}

std::vector<std::string> run_sweep(const FolderSweep& sweep) {
    std::lock_guard g(sweeps().lock);
    return sweep_now(sweep);
}

// Forgets the marker without sweeping.
void drop_sweep_marker(const std::string& key) {
    std::lock_guard g(sweeps().lock);
    if (auto marker = sweep_marker_path(key)) {
        std::error_code ec;
        fs::remove(*marker, ec);
    }
    sweeps().live.erase(key);
}

// The check, the read and the sweep happen under one lock, so of two callers for the same key the
// second finds the marker gone and returns nothing.
std::optional<PendingSweep> sweep_pending(const std::string& key) {
    std::lock_guard g(sweeps().lock);
    auto path = sweep_marker_path(key);
    if (sweeps().live.contains(key) || !path || !platform::has_metadata(*path))
        return std::nullopt;
    auto sweep = read_marker(key);
    if (!sweep)
        return std::nullopt;
    return PendingSweep{sweep->folder_id, sweep_now(*sweep)};
}

std::vector<PendingSweep> sweep_all_pending() {
    std::vector<PendingSweep> out;
    auto cache = platform::cache_dir();
    if (!cache)
        return out;
    std::error_code ec;
    // The folder's name serves as the key. A missing "agents" folder or an error while listing
    // ends the loop, and what was swept so far is still returned. A sweep that changed nothing is
    // listed too, with empty changes.
    for (fs::directory_iterator it(*cache / "agents", ec), end; !ec && it != end; it.increment(ec))
        if (auto swept = sweep_pending(it->path().filename().string()))
            out.push_back(std::move(*swept));
    return out;
}

} // namespace tovrin::agent

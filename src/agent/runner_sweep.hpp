#pragma once
// When the sweep of a runner's folder runs: after the runner ends, and, for one that did not
// end cleanly (the app crashed or was killed), before the folder's next runner starts and at
// the app's next start. A marker on disk holds the plan from before the start until the
// sweep has run.
#include "agent/git_sweep.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::agent {

// agents/KEY/sweep-pending, beside the runner's home (agent_dir).
std::optional<std::filesystem::path> sweep_marker_path(const std::string& key);

struct FolderSweep {
    std::string key, folder_id;
    SweepPlan plan;
};

// Leaves the marker; before the runner starts, and again with what the launch protected.
Result<void> leave_sweep_marker(const FolderSweep& sweep);
void drop_sweep_marker(const std::string& key);
// Sweeps, logs each change, and removes the marker. The changes.
std::vector<std::string> run_sweep(const FolderSweep& sweep);
// A sweep that a runner of an earlier run of the app left pending, run now: the folder id
// and the changes. Nothing for a runner of this run.
struct PendingSweep {
    std::string folder_id;
    std::vector<std::string> changes;
};
std::optional<PendingSweep> sweep_pending(const std::string& key);
// Every pending sweep, at the app's start.
std::vector<PendingSweep> sweep_all_pending();

} // namespace tovrin::agent

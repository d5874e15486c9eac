#pragma once
// Starting a runner confined as far as this machine allows: bubblewrap with Landlock scopes
// (or seccomp), else Landlock file rules with seccomp and a supervisor, else refused.
#include "agent/confinement.hpp"
#include "agent/runner_network.hpp"
#include "platform/process.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::agent {

struct RunnerStart {
    std::string key; // whose home: the folder's id, or "clips"
    std::string exe, mode, root;
    std::vector<std::string> env;       // the runner's variables, before the agent filter
    std::vector<std::string> read_only; // tool bundles and the like, shown read-only
};

struct ConfinedRunner {
    platform::Spawned child;
    ConfinementLevel level = ConfinementLevel::full;
    std::string how;                 // "bubblewrap + landlock ABI 7"; empty when unconfined
    std::vector<std::string> opened; // what stays open at this level, for the log
    GitProtection git;
    std::unique_ptr<RunnerNetwork> network;    // its own network's stack, when it has one
    std::optional<std::string> shared_network; // why it is on the user's network at the bwrap level
};

// The bwrap probe, the Landlock ABI and the user's git identity, which no folder changes:
// called at the app's start off the page's path, so that the first start finds them done
// (it waits for them otherwise). The shared home of earlier releases goes here too.
void warm_up_confinement();
// The folder is bound by a descriptor opened with no link on the way; a folder that is a
// link now, or another folder, fails with "missing".
Result<ConfinedRunner> start_confined(const RunnerStart& start);

} // namespace tovrin::agent

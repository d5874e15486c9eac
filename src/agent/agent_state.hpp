#pragma once
// Running runners: one per folder id, plus the single clips runner.
#include "agent/confinement.hpp"
#include "agent/runner_network.hpp"
#include "agent/runner_sweep.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/unique_fd.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unordered_map>

namespace tovrin::agent {

// The answer every call still waiting gets when a runner's output ends.
json stopped_answer();

// A reply slot is a continuation: a waiting call holds no thread. nullopt means the
// slot closed without an answer.
using ReplySlot = std::function<void(std::optional<json>)>;

class PendingCalls {
public:
    // Takes the slot; false (slot left with the caller) once the output reader has ended.
    bool add(const std::string& id, ReplySlot& slot);
    // Drops a waiting slot uncalled; false when it was answered or taken to be answered.
    bool remove(const std::string& id);
    // Routes an answer to its caller; unknown ids are dropped.
    void deliver(const std::string& id, json answer);
    // The output has ended: every waiting call gets the stopped answer, later ones too.
    void close();

private:
    std::mutex lock_;
    std::unordered_map<std::string, ReplySlot> slots_;
    bool closed_ = false;
};

// The runner's standard input. Lines are written without blocking; what a full pipe
// does not take waits in a backlog that one drainer thread writes out in order, so no
// caller (the UI thread included) ever waits for a runner that does not read.
class RunnerInput : public std::enable_shared_from_this<RunnerInput> {
public:
    explicit RunnerInput(platform::UniqueFd fd);
    // Queues one whole line. False when the pipe is closed (the runner has gone).
    bool send(std::string line);

private:
    void drain();

    platform::UniqueFd fd_; // non-blocking
    std::mutex lock_;
    std::string backlog_;
    bool draining_ = false;
    bool broken_ = false;
};

// One runner process. Dropping it gives up our pipe end (closed once any backlog is
// written or fails) but does not end the process.
class Runner {
public:
    Runner(pid_t pid, platform::UniqueFd input, std::shared_ptr<PendingCalls> pending,
           ConfinementLevel level, GitProtection git,
           std::unique_ptr<RunnerNetwork> network = nullptr)
        : pid_(pid), input_(std::make_shared<RunnerInput>(std::move(input))),
          pending_(std::move(pending)), level_(level), git_(std::move(git)),
          network_(std::move(network)) {}

    pid_t pid() const { return pid_; }
    RunnerInput& input() { return *input_; }
    PendingCalls& pending() { return *pending_; }
    ConfinementLevel level() const { return level_; }
    const GitProtection& git() const { return git_; }
    // The sweep after it: its folder and what the launch protected there.
    void sweep_after(FolderSweep sweep) { sweep_ = std::move(sweep); }
    const std::optional<FolderSweep>& sweep() const { return sweep_; }
    std::optional<FolderSweep> take_sweep() { return std::exchange(sweep_, std::nullopt); }

private:
    pid_t pid_;
    std::shared_ptr<RunnerInput> input_;
    std::shared_ptr<PendingCalls> pending_;
    ConfinementLevel level_;
    GitProtection git_; // as found at launch
    std::optional<FolderSweep> sweep_;
    std::unique_ptr<RunnerNetwork> network_; // ends with the runner's object
};

struct Launched {
    std::unique_ptr<Runner> runner;
    json hello;
    std::vector<std::string> swept; // what a sweep left pending changed before the start
};

class AgentState {
public:
    AgentState() = default;
    ~AgentState(); // terminates every runner
    AgentState(const AgentState&) = delete;
    AgentState& operator=(const AgentState&) = delete;

    std::mutex runners_lock;
    std::map<std::string, std::unique_ptr<Runner>> runners;
    std::mutex clips_lock;
    std::unique_ptr<Runner> clips;
    std::string clips_folder; // the folder id the clips runner works in, under clips_lock
    std::atomic<uint64_t> next_call{0};
    std::mutex git_changes_lock;
    // Per folder id, what sweeps changed since the user last looked.
    std::map<std::string, std::vector<std::string>> git_changes;
};

void record_git_changes(AgentState& agent, const std::string& id,
                        const std::vector<std::string>& changes);
size_t git_change_count(AgentState& agent, const std::string& id);
// The changes, now seen: the count goes.
std::vector<std::string> take_git_changes(AgentState& agent, const std::string& id);
// The sweeps the last run of the app left pending, at its start.
void sweep_left_over(AgentState& agent);

// Starts `exe MODE ROOT` in ROOT, confined, with piped stdin/stdout and waits for its hello
// line. `key` names its agent home and the sweep's marker: the folder's id, or "clips". With
// a folder id the runner's folder is swept after it (and before, when a sweep of its last
// runner is pending).
Result<Launched> launch_runner(const std::string& key, const std::string& exe,
                               const std::string& mode, const std::string& root,
                               const std::vector<std::string>& tool_dirs,
                               const std::optional<std::string>& git_bash,
                               const std::vector<std::pair<std::string, std::string>>& extra,
                               const std::string& folder_id = {});

// The runner's environment: ours with the agent's variables, in their order.
std::vector<std::string>
runner_environment(const std::vector<std::string>& env, const std::vector<std::string>& tool_dirs,
                   const std::optional<std::string>& git_bash,
                   const std::vector<std::pair<std::string, std::string>>& extra);

// Ends the runner and sweeps its folder: the sweep's changes. It walks the folder, so not
// on the main thread.
std::vector<std::string> terminate_runner(std::unique_ptr<Runner> runner);
bool runner_alive(const Runner& runner);
// The sweep of a runner that ended by itself, its changes recorded under its folder.
void sweep_after_end(AgentState& agent, std::optional<FolderSweep> sweep);
// Removes and ends the folder's runner, if any, and records its sweep.
void stop_runner(AgentState& agent, const std::string& id);
// Ends the clips runner if it works in the folder.
void stop_clips_in(AgentState& agent, const std::string& id);
// The folder's runner taken out, to be ended elsewhere (off the main thread).
std::unique_ptr<Runner> take_runner(AgentState& agent, const std::string& id);
std::unique_ptr<Runner> take_clips_in(AgentState& agent, const std::string& id);
// Ends it and records its sweep's changes under the folder it worked in.
void end_runner(AgentState& agent, std::unique_ptr<Runner> runner);
// True while the folder's runner, or the clips runner working there, lives.
bool runner_running(AgentState& agent, const std::string& id);
// How the least confined of the folder's living runners is confined; nullopt when none lives.
std::optional<ConfinementLevel> runner_confinement(AgentState& agent, const std::string& id);
unsigned count_processors(long reported);
unsigned count_processors();

// Registers the slot and writes the request line. Errors: "agent stopped", or a text
// for a request that is neither an object nor null. A call is answered once: an error
// leaves the slot uncalled, success means the slot will be called.
Result<void> relay_call(Runner& runner, const std::string& request_id, json req, ReplySlot slot);

} // namespace tovrin::agent

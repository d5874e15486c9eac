// Launching runners, the hello handshake, the output reader, termination.
#include "agent/agent_state.hpp"
#include "agent/git_protection.hpp"
#include "agent/line_reader.hpp"
#include "agent/runner_answer.hpp"
#include "agent/runner_confinement.hpp"
#include "agent/runner_proxy.hpp"
#include "commands/error_words.hpp"
#include "core/detached_thread.hpp"
#include "core/env.hpp"
#include "core/log.hpp"
#include "platform/process.hpp"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tovrin::agent {

// Starts runner processes, exchanges newline-ended JSON requests and answers with them, and ends
// them. A launch reads the first output line as the hello, then hands the rest of the output to a
// detached thread. That thread and the callers meet in a shared PendingCalls: relay_call registers
// a slot under an id before writing, and the reader delivers to it or, when the output ends,
// closes the table and answers what still waits. Ending a runner reaps it first, then runs its
// folder sweep, whose changes gather per folder id in AgentState until taken.
json stopped_answer() {
    return json{{"ok", false}, {"out", "Error: the local runner stopped."}};
}

// Moves the slot in only on success. After close() it returns false and leaves the caller's slot
// intact, so relay_call can still answer through it.
bool PendingCalls::add(const std::string& id, ReplySlot& slot) {
    ReplySlot replaced;
    {
        std::lock_guard g(lock_);
        if (closed_)
            return false;
        // A reused id displaces the earlier slot, which is answered with nullopt below so that its
        // caller does not wait forever. A new id yields an empty slot here and nothing is called.
        replaced = std::exchange(slots_[id], std::move(slot));
    }
    if (replaced)
        replaced(std::nullopt);
    return true;
}

// The result tells who owes the answer: true means the slot was taken back unanswered, false that
// deliver() or close() already has it, or that it was never registered.
bool PendingCalls::remove(const std::string& id) {
    std::lock_guard g(lock_);
    return slots_.erase(id) > 0;
}

// An answer for an unknown id is dropped. The slot leaves the map before it is called, so a second
// answer with the same id finds nothing, and the call runs without the lock, so it may use this
// table again.
void PendingCalls::deliver(const std::string& id, json answer) {
    ReplySlot slot;
    {
        std::lock_guard g(lock_);
        auto it = slots_.find(id);
        if (it == slots_.end())
            return;
        slot = std::move(it->second);
        slots_.erase(it);
    }
    slot(std::move(answer));
}

void PendingCalls::close() {
    std::unordered_map<std::string, ReplySlot> waiting;
    {
        std::lock_guard g(lock_);
        // Set under the same lock as the swap: an add() either lands in the map before it and is
        // answered below, or sees the flag and is refused. No slot can slip in between and wait
        // unanswered.
        closed_ = true;
        waiting.swap(slots_);
    }
    for (auto& [id, slot] : waiting)
        slot(stopped_answer());
}

RunnerInput::RunnerInput(platform::UniqueFd fd) : fd_(std::move(fd)) {
    // Non-blocking, so that send() never waits on a full pipe while holding lock_; drain() does
    // the waiting with poll(). The other status flags are kept.
    int flags = ::fcntl(fd_.get(), F_GETFL);
    ::fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK);
}

// Writes directly while no drainer runs and queues behind it otherwise, which keeps lines whole
// and in order. True means the line was accepted, not that the runner has read it; once broken_ is
// set every later send returns false.
bool RunnerInput::send(std::string line) {
    std::lock_guard g(lock_);
    if (broken_)
        return false;
    if (!draining_) {
        size_t done = 0;
        while (done < line.size()) {
            ssize_t n = ::write(fd_.get(), line.data() + done, line.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                break;
            } else {
                broken_ = true;
                return done > 0; // a line cut short is lost with the runner
            }
        }
        if (done == line.size())
            return true;
        // Only the unwritten tail is queued. If the pipe takes 60 of 100 bytes, the remaining 40
        // must be the next bytes written, or the runner would read a mangled line.
        line.erase(0, done);
        // Without a thread to finish it the line stays cut short: the input is lost.
        if (!start_detached([self = shared_from_this()] { self->drain(); })) {
            broken_ = true;
            return false;
        }
        // The new thread may already be running, but drain() takes lock_ first, so it cannot see
        // the state before both draining_ and backlog_ are set.
        draining_ = true;
        backlog_ = std::move(line);
        return true;
    }
    backlog_ += line;
    return true;
}

// Runs on its own thread and holds the object through the captured shared_ptr. It writes one
// swapped-out chunk at a time without the lock, so senders can go on appending to backlog_
// meanwhile.
void RunnerInput::drain() {
    for (;;) {
        std::string chunk;
        {
            std::lock_guard g(lock_);
            if (backlog_.empty() || broken_) {
                // Cleared under the same lock that found the backlog empty. A sender therefore
                // either appended before this check and is served by the loop, or sees false and
                // writes by itself.
                draining_ = false;
                backlog_.clear();
                return;
            }
            chunk.swap(backlog_);
        }
        size_t done = 0;
        while (done < chunk.size()) {
            pollfd p{fd_.get(), POLLOUT, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR)
                break;
            ssize_t n = ::write(fd_.get(), chunk.data() + done, chunk.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno != EINTR && errno != EAGAIN)
                break;
        }
        if (done < chunk.size()) {
            // The runner is gone: its output reader answers the waiting calls.
            std::lock_guard g(lock_);
            // The loop goes round once more, finds the flag, discards the backlog and ends the
            // thread.
            broken_ = true;
        }
    }
}

AgentState::~AgentState() {
    // Both owners are emptied under their locks and the runners ended outside them, since ending
    // one reaps a process and may sweep a folder.
    std::map<std::string, std::unique_ptr<Runner>> all;
    {
        std::lock_guard g(runners_lock);
        all.swap(runners);
    }
    for (auto& [id, r] : all)
        terminate_runner(std::move(r));
    std::unique_ptr<Runner> c;
    {
        std::lock_guard g(clips_lock);
        c = std::move(clips);
    }
    if (c)
        terminate_runner(std::move(c));
}

// Later settings win: `extra` overrides the inherited values and the two switches set before it,
// and `git_bash` overrides `extra`. PATH is read after `extra`, so a PATH given there is the one
// extended.
std::vector<std::string>
runner_environment(const std::vector<std::string>& env, const std::vector<std::string>& tool_dirs,
                   const std::optional<std::string>& git_bash,
                   const std::vector<std::pair<std::string, std::string>>& extra) {
    g_auto(GStrv) vars = environ_of(env);
    auto set = [&vars](const std::string& name, const std::string& value) {
        // g_environ_setenv consumes the array it is given and returns the one to use from then on,
        // so the result must replace vars.
        vars = g_environ_setenv(vars, name.c_str(), value.c_str(), TRUE);
    };
    set("TOVRIN_NO_UPDATE_CHECK", "1");
    set("TOVRIN_NO_AUTOUPDATE", "1");
    for (const auto& [k, v] : extra)
        set(k, v);
    if (!tool_dirs.empty()) {
        // Tool directories go first and so win the lookup: {"/a"} with PATH "/usr/bin:/bin" gives
        // "/a:/usr/bin:/bin". The entries are copies, because setting PATH frees the string that
        // `rest` views.
        std::vector<std::string> entries = tool_dirs;
        if (const gchar* path = g_environ_getenv(vars, "PATH")) {
            std::string_view rest = path;
            while (true) {
                size_t colon = rest.find(':');
                entries.emplace_back(rest.substr(0, colon));
                if (colon == std::string_view::npos)
                    break;
                rest.remove_prefix(colon + 1);
            }
        }
        // An entry that cannot be written into a ':'-list leaves PATH as inherited.
        bool joinable = std::none_of(entries.begin(), entries.end(), [](const std::string& e) {
            return e.find(':') != std::string::npos || e.find('"') != std::string::npos;
        });
        if (joinable) {
            std::string joined;
            for (size_t i = 0; i < entries.size(); ++i)
                joined += (i ? ":" : "") + entries[i];
            set("PATH", joined);
        }
    }
    if (git_bash)
        set("TOVRIN_GIT_BASH_PATH", *git_bash);
    return strings_of(vars);
}

namespace {

// Ends at the end of output or at the first line that is not UTF-8; a line that holds no answer is
// skipped. Closing the table last gives each call still waiting its stopped answer.
void output_reader(LineReader reader, const std::shared_ptr<PendingCalls>& pending, pid_t pid) {
    std::string line;
    while (reader.read_line(line) && valid_utf8(line))
        if (auto answer = runner_answer(line))
            pending->deliver(answer->id, std::move(answer->value));
    reader.close();
    log::info("runner " + std::to_string(pid) + " closed its output");
    pending->close();
}

// Tool bundles and a bash of their own, which the runner runs but may not change.
std::vector<std::string> runner_tools(const std::vector<std::string>& tool_dirs,
                                      const std::optional<std::string>& git_bash) {
    std::vector<std::string> out = tool_dirs;
    // For example "/opt/git/bin/bash" adds "/opt/git/bin", while a bash below /usr/ or /bin/ adds
    // nothing.
    if (git_bash && !git_bash->starts_with("/usr/") && !git_bash->starts_with("/bin/"))
        out.push_back(std::filesystem::path(*git_bash).parent_path().string());
    return out;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "; ") + p;
    return out;
}

// The marker, left before the start: until the launch says what it protected, everything in
// the folder is swept. A sweep an earlier run of the app left pending runs first.
Result<FolderSweep> mark_sweep(const std::string& key, const std::string& folder_id,
                               const std::string& root, std::vector<std::string>& swept) {
    // Must come before the new marker is left, as both go by the same key. The changes go out
    // through `swept`, so the launch can hand them to its caller.
    if (auto left = sweep_pending(key))
        swept = std::move(left->changes);
    FolderSweep sweep{key, folder_id, SweepPlan{root, {}, {}, {}, {}}};
    if (auto left = leave_sweep_marker(sweep); !left)
        return fail("не удалось запустить tovrin: " + left.error());
    return sweep;
}

} // namespace

Result<Launched> launch_runner(const std::string& key, const std::string& exe,
                               const std::string& mode, const std::string& root,
                               const std::vector<std::string>& tool_dirs,
                               const std::optional<std::string>& git_bash,
                               const std::vector<std::pair<std::string, std::string>>& extra,
                               const std::string& folder_id) {
    auto env = runner_environment(platform::current_environment(), tool_dirs, git_bash, extra);
    add_desktop_proxy(env);
    RunnerStart start{key, exe, mode, root, std::move(env), runner_tools(tool_dirs, git_bash)};
    std::optional<FolderSweep> sweep;
    std::vector<std::string> swept;
    // Without a folder id there is no marker and no sweep, and ending the runner later reports no
    // changes.
    if (!folder_id.empty())
        sweep = TRY(mark_sweep(key, folder_id, root, swept));
    auto confined = start_confined(start);
    if (sweep && (!confined || confined->level == ConfinementLevel::unconfined)) {
        // Nothing ran, or what runs has the user's own rights: nothing to undo.
        drop_sweep_marker(sweep->key);
        sweep.reset();
    }
    if (!confined)
        return fail(confined.error());
    if (sweep) {
        // Replaces the sweep-everything plan with one that fits the confinement reached. It needs
        // confined->git, which is moved into the Runner further down.
        sweep->plan = sweep_plan(root, confined->level, confined->git);
        if (auto left = leave_sweep_marker(*sweep); !left)
            log::warning("the sweep's marker could not be kept: " + left.error());
    }
    platform::Spawned& child = confined->child;
    LineReader reader(std::move(child.stdout_fd));
    std::string first;
    // Stays discarded when no line came, when it was not UTF-8 or when it did not parse; parse()
    // is told not to throw, so all three meet in one check.
    json hello = json::value_t::discarded;
    if (reader.read_line(first) && valid_utf8(first))
        hello = json::parse(first, nullptr, false);
    if (hello.is_discarded()) {
        // The process is left running; it is reaped whenever it ends.
        platform::reap_later(child.pid);
        log::warning("runner " + std::to_string(child.pid) + " gave no first line");
        return fail("tovrin не ответил");
    }
    auto pending = std::make_shared<PendingCalls>();
    const std::string line =
        "runner " + mode + " confined: " + confined->how + ", pid " + std::to_string(child.pid);
    if (confined->shared_network)
        log::warning("runner " + mode + ": shared network (" + *confined->shared_network + ")");
    if (confined->level == ConfinementLevel::unconfined)
        log::warning("runner " + mode +
                     " started without confinement "
                     "(TOVRIN_AGENT_UNCONFINED=1): it has the user's full rights, pid " +
                     std::to_string(child.pid));
    else if (confined->opened.empty())
        log::info(line);
    else
        log::warning(line + "; open at this level: " + joined(confined->opened));
    // From here the Runner owns the process, so a later failure has to go through
    // terminate_runner. `pending` is shared with the reader thread, which may outlive the Runner.
    auto runner =
        std::make_unique<Runner>(child.pid, std::move(child.stdin_fd), pending, confined->level,
                                 std::move(confined->git), std::move(confined->network));
    if (sweep)
        runner->sweep_after(std::move(*sweep));
    auto reading = start_detached([reader = std::move(reader), pending, pid = child.pid]() mutable {
        output_reader(std::move(reader), pending, pid);
    });
    if (!reading) {
        terminate_runner(std::move(runner));
        return fail("не удалось запустить tovrin: " + reading.error());
    }
    return Launched{std::move(runner), std::move(hello), std::move(swept)};
}

std::vector<std::string> terminate_runner(std::unique_ptr<Runner> runner) {
    if (!runner)
        return {};
    // Asked before the signal is sent; afterwards the code could no longer tell a runner that
    // ended by itself from one stopped here.
    const bool ended = platform::has_exited(runner->pid());
    // The supervisor ends what the runner left running once told; SIGKILL would leave it.
    const int code = platform::signal_and_reap(
        runner->pid(), runner->level() == ConfinementLevel::landlock ? SIGTERM : SIGKILL);
    log::info("runner " + std::to_string(runner->pid()) +
              (ended ? " exited with code " + std::to_string(code) : std::string(" stopped")));
    if (!runner->sweep())
        return {};
    // Runs only after the process has been reaped, so the runner itself can no longer change the
    // folder during the sweep.
    return run_sweep(*runner->sweep());
}

void record_git_changes(AgentState& agent, const std::string& id,
                        const std::vector<std::string>& changes) {
    if (changes.empty())
        return;
    // Changes are appended, so several ended runners of one folder add up until take_git_changes
    // collects them. With no changes the early return above avoids creating an empty entry.
    std::lock_guard g(agent.git_changes_lock);
    auto& list = agent.git_changes[id];
    list.insert(list.end(), changes.begin(), changes.end());
}

size_t git_change_count(AgentState& agent, const std::string& id) {
    std::lock_guard g(agent.git_changes_lock);
    auto it = agent.git_changes.find(id);
    return it == agent.git_changes.end() ? 0 : it->second.size();
}

std::vector<std::string> take_git_changes(AgentState& agent, const std::string& id) {
    std::lock_guard g(agent.git_changes_lock);
    // Removes the whole entry in one step under the lock, so each change is handed out once and a
    // second call returns an empty list.
    auto node = agent.git_changes.extract(id);
    return node ? std::move(node.mapped()) : std::vector<std::string>{};
}

void sweep_left_over(AgentState& agent) {
    for (const auto& swept : sweep_all_pending())
        record_git_changes(agent, swept.folder_id, swept.changes);
}

void end_runner(AgentState& agent, std::unique_ptr<Runner> runner) {
    if (!runner)
        return;
    // Copied before the move, because the sweep that holds the id is destroyed together with the
    // runner.
    const std::string id = runner->sweep() ? runner->sweep()->folder_id : std::string();
    auto changes = terminate_runner(std::move(runner));
    if (!id.empty())
        record_git_changes(agent, id, changes);
}

void sweep_after_end(AgentState& agent, std::optional<FolderSweep> sweep) {
    if (sweep)
        record_git_changes(agent, sweep->folder_id, run_sweep(*sweep));
}

bool runner_alive(const Runner& runner) {
    return !platform::has_exited(runner.pid());
}

// Passes ownership out under the lock: of two threads stopping the same folder one gets the runner
// and the other null, which end_runner accepts. The slow ending then happens with the lock
// released.
std::unique_ptr<Runner> take_runner(AgentState& agent, const std::string& id) {
    std::lock_guard g(agent.runners_lock);
    auto it = agent.runners.find(id);
    if (it == agent.runners.end())
        return nullptr;
    auto runner = std::move(it->second);
    agent.runners.erase(it);
    return runner;
}

std::unique_ptr<Runner> take_clips_in(AgentState& agent, const std::string& id) {
    std::lock_guard g(agent.clips_lock);
    if (agent.clips_folder != id)
        return nullptr;
    agent.clips_folder.clear();
    return std::move(agent.clips);
}

void stop_runner(AgentState& agent, const std::string& id) {
    end_runner(agent, take_runner(agent, id));
}

void stop_clips_in(AgentState& agent, const std::string& id) {
    end_runner(agent, take_clips_in(agent, id));
}

// The two locks are taken one after the other, never nested, so no lock order arises here. A
// runner that has exited but is still in the map does not count, and the clips runner is then
// checked.
bool runner_running(AgentState& agent, const std::string& id) {
    {
        std::lock_guard g(agent.runners_lock);
        auto it = agent.runners.find(id);
        if (it != agent.runners.end() && runner_alive(*it->second))
            return true;
    }
    std::lock_guard g(agent.clips_lock);
    return agent.clips && agent.clips_folder == id && runner_alive(*agent.clips);
}

// Of the live runners in this folder the greatest level in the enum's order is returned, or
// nullopt when none is alive.
std::optional<ConfinementLevel> runner_confinement(AgentState& agent, const std::string& id) {
    std::optional<ConfinementLevel> level;
    auto note = [&level](const Runner& r) {
        if (runner_alive(r) && (!level || r.level() > *level))
            level = r.level();
    };
    {
        std::lock_guard g(agent.runners_lock);
        if (auto it = agent.runners.find(id); it != agent.runners.end())
            note(*it->second);
    }
    std::lock_guard g(agent.clips_lock);
    if (agent.clips && agent.clips_folder == id)
        note(*agent.clips);
    return level;
}

// sysconf gives -1 when it cannot tell, and this turns that into 1; a reported 8 stays 8.
unsigned count_processors(long reported) {
    return reported > 0 ? static_cast<unsigned>(reported) : 1;
}
unsigned count_processors() {
    return count_processors(::sysconf(_SC_NPROCESSORS_ONLN));
}

// Each request is answered by one route: a returned error means the slot will not be called, while
// success means the answer comes through the slot.
Result<void> relay_call(Runner& runner, const std::string& request_id, json req, ReplySlot slot) {
    if (req.is_null())
        req = json::object();
    if (!req.is_object())
        return fail(error_words::request_not_object);
    // Overwrites an id the caller may have put in, since the answer is matched to its slot by this
    // one.
    req["id"] = request_id;
    std::string line = compact(req) + '\n';
    // A runner whose output reader has ended cannot answer: the call gets the stopped
    // answer at once (after the write, so an exited runner still gives "agent stopped").
    const bool registered = runner.pending().add(request_id, slot);
    if (!runner.input().send(std::move(line))) {
        // When the output reader has ended meanwhile, it has taken the slot and answers it.
        if (!registered || runner.pending().remove(request_id))
            return fail(error_words::agent_stopped);
        return {};
    }
    if (!registered)
        slot(stopped_answer());
    return {};
}

} // namespace tovrin::agent

// Launching runners, the hello handshake, the output reader, termination.
#include "agent/agent_state.hpp"
#include "agent/git_protection.hpp"
#include "agent/line_reader.hpp"
#include "agent/runner_answer.hpp"
#include "agent/runner_confinement.hpp"
#include "agent/runner_proxy.hpp"
#include "commands/error_words.hpp"
#include "core/env.hpp"
#include "core/log.hpp"
#include "platform/process.hpp"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace tovrin {

json stopped_answer() {
    return json{{"ok", false}, {"out", "Error: the local runner stopped."}};
}

bool PendingCalls::add(const std::string& id, ReplySlot& slot) {
    ReplySlot replaced;
    {
        std::lock_guard g(lock_);
        if (closed_)
            return false;
        replaced = std::exchange(slots_[id], std::move(slot));
    }
    if (replaced)
        replaced(std::nullopt);
    return true;
}

bool PendingCalls::remove(const std::string& id) {
    std::lock_guard g(lock_);
    return slots_.erase(id) > 0;
}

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
        closed_ = true;
        waiting.swap(slots_);
    }
    for (auto& [id, slot] : waiting)
        slot(stopped_answer());
}

RunnerInput::RunnerInput(platform::UniqueFd fd) : fd_(std::move(fd)) {
    int flags = ::fcntl(fd_.get(), F_GETFL);
    ::fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK);
}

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
        line.erase(0, done);
        draining_ = true;
        backlog_ = std::move(line);
        std::thread([self = shared_from_this()] { self->drain(); }).detach();
        return true;
    }
    backlog_ += line;
    return true;
}

void RunnerInput::drain() {
    for (;;) {
        std::string chunk;
        {
            std::lock_guard g(lock_);
            if (backlog_.empty() || broken_) {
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
            broken_ = true;
        }
    }
}

AgentState::~AgentState() {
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

std::vector<std::string>
runner_environment(const std::vector<std::string>& env, const std::vector<std::string>& tool_dirs,
                   const std::optional<std::string>& git_bash,
                   const std::vector<std::pair<std::string, std::string>>& extra) {
    g_auto(GStrv) vars = environ_of(env);
    auto set = [&vars](const std::string& name, const std::string& value) {
        vars = g_environ_setenv(vars, name.c_str(), value.c_str(), TRUE);
    };
    set("TOVRIN_NO_UPDATE_CHECK", "1");
    set("TOVRIN_NO_AUTOUPDATE", "1");
    for (const auto& [k, v] : extra)
        set(k, v);
    if (!tool_dirs.empty()) {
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

} // namespace

Result<Launched> launch_runner(const std::string& exe, const std::string& mode,
                               const std::string& root, const std::vector<std::string>& tool_dirs,
                               const std::optional<std::string>& git_bash,
                               const std::vector<std::pair<std::string, std::string>>& extra) {
    auto env = runner_environment(platform::current_environment(), tool_dirs, git_bash, extra);
    add_desktop_proxy(env);
    RunnerStart start{exe, mode, root, std::move(env), runner_tools(tool_dirs, git_bash)};
    auto confined = TRY(start_confined(start));
    platform::Spawned& child = confined.child;
    LineReader reader(std::move(child.stdout_fd));
    std::string first;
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
        "runner " + mode + " confined: " + confined.how + ", pid " + std::to_string(child.pid);
    if (confined.shared_network)
        log::warning("runner " + mode + ": shared network (" + *confined.shared_network + ")");
    if (confined.level == ConfinementLevel::unconfined)
        log::warning("runner " + mode +
                     " started without confinement "
                     "(TOVRIN_AGENT_UNCONFINED=1): it has the user's full rights, pid " +
                     std::to_string(child.pid));
    else if (confined.opened.empty())
        log::info(line);
    else
        log::warning(line + "; open at this level: " + joined(confined.opened));
    std::thread(output_reader, std::move(reader), pending, child.pid).detach();
    return Launched{std::make_unique<Runner>(child.pid, std::move(child.stdin_fd), pending,
                                             confined.level, std::move(confined.git),
                                             std::move(confined.network)),
                    std::move(hello)};
}

void terminate_runner(std::unique_ptr<Runner> runner) {
    if (!runner)
        return;
    const bool ended = platform::has_exited(runner->pid());
    // The supervisor ends what the runner left running once told; SIGKILL would leave it.
    const int code = platform::signal_and_reap(
        runner->pid(), runner->level() == ConfinementLevel::landlock ? SIGTERM : SIGKILL);
    log::info("runner " + std::to_string(runner->pid()) +
              (ended ? " exited with code " + std::to_string(code) : std::string(" stopped")));
    for (const auto& planted : move_planted_commondir(runner->git()))
        log::warning("the runner planted " + planted.string() + ": moved to commondir.planted");
}

bool runner_alive(const Runner& runner) {
    return !platform::has_exited(runner.pid());
}

void stop_runner(AgentState& agent, const std::string& id) {
    std::unique_ptr<Runner> runner;
    {
        std::lock_guard g(agent.runners_lock);
        auto it = agent.runners.find(id);
        if (it == agent.runners.end())
            return;
        runner = std::move(it->second);
        agent.runners.erase(it);
    }
    terminate_runner(std::move(runner));
}

void stop_clips_in(AgentState& agent, const std::string& id) {
    std::unique_ptr<Runner> runner;
    {
        std::lock_guard g(agent.clips_lock);
        if (agent.clips_folder != id)
            return;
        runner = std::move(agent.clips);
        agent.clips_folder.clear();
    }
    terminate_runner(std::move(runner));
}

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

unsigned count_processors(long reported) {
    return reported > 0 ? static_cast<unsigned>(reported) : 1;
}
unsigned count_processors() {
    return count_processors(::sysconf(_SC_NPROCESSORS_ONLN));
}

Result<void> relay_call(Runner& runner, const std::string& request_id, json req, ReplySlot slot) {
    if (req.is_null())
        req = json::object();
    if (!req.is_object())
        return fail(error_words::request_not_object);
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

} // namespace tovrin

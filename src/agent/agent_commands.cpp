// agent_start, agent_call, agent_stop: one runner per folder and the call relay.
#include "agent/acquire_runner.hpp"
#include "agent/acquire_tool.hpp"
#include "agent/commands.hpp"
#include "agent/confinement.hpp"
#include "commands/error_words.hpp"
#include "core/env.hpp"
#include "folder/registry.hpp"
#include "platform/dirs.hpp"
#include "platform/process.hpp"

namespace tovrin::agent {

namespace fs = std::filesystem;

// Resolves the folder without the checks agent_folder adds for running an agent in it.
Result<fs::path> resolve_folder(folder::Folders& folders, const std::string& id) {
    auto path = TRY(folders.folder_path(id));
    return folder::folder_root(path);
}

Result<fs::path> agent_folder(folder::Folders& folders, const std::string& id) {
    const std::string stored = TRY(folders.folder_path(id));
    auto root = folder::folder_root(stored);
    if (!root)
        return root;
    // Registered canonical: a link on the way now leads to a folder other than the one chosen.
    if (root->string() != stored)
        return fail(error_words::missing);
    // Either path stays empty when it cannot be determined, and check_agent_folder is then called
    // without it.
    std::optional<fs::path> home;
    if (auto h = platform::home_dir())
        if (auto canon = platform::canonical(*h))
            home = *canon;
    std::optional<fs::path> agents;
    if (auto cache = platform::cache_dir()) {
        auto canon = platform::canonical(*cache);
        agents = (canon ? *canon : *cache) / "agents"; // not made yet: as named
    }
    TRY(check_agent_folder(*root, home, agents));
    return root;
}

void relay_to_page(Runner& runner, const std::string& request_id, const json& req,
                   // NOLINTNEXTLINE(performance-unnecessary-value-param): copied into the slot
                   commands::Completion done, std::string closed_text) {
    // The slot holds its own copy of `done`: on a failed relay it is never called.
    auto sent = relay_call(runner, request_id, req,
                           [done, closed_text = std::move(closed_text)](std::optional<json> v) {
                               // An empty value means no answer will come, so the caller gets
                               // closed_text as an error instead of waiting on.
                               if (!v)
                                   return done(fail(closed_text));
                               done(commands::Reply::value(*v));
                           });
    if (!sent)
        done(fail(sent.error()));
}

namespace {

// ordered_json keeps the keys in the order they are added here.
ordered_json start_result(const std::string& shell, unsigned cores) {
    ordered_json r;
    r["ready"] = true;
    r["shell"] = shell;
    r["cores"] = cores;
    return r;
}

// bash on PATH, else the gitbash bundle's bin/bash.
std::optional<std::string> find_git_bash() {
    if (auto bash = platform::find_on_path("bash"))
        return bash->string();
    // Reached only when PATH has no bash, so the bundle is not downloaded on machines that have
    // one.
    if (auto bundle = acquire_tool("gitbash"))
        return (*bundle / "bin" / "bash").string();
    return std::nullopt;
}

// Runs as a task queued by agent_start and answers `done` once on each way out. The runners lock
// is taken twice for short steps and is free during the downloads and the launch, so calls to
// other folders' runners go on meanwhile.
void launch_bridge(commands::Context& ctx, const std::string& id, const fs::path& root,
                   const commands::Completion& done) {
    const unsigned cores = count_processors();
    std::optional<FolderSweep> left;
    {
        std::lock_guard g(ctx.agent.runners_lock);
        auto it = ctx.agent.runners.find(id);
        // Starting a folder whose runner is alive changes nothing and answers ready, with an empty
        // shell name because no new greeting was read.
        if (it != ctx.agent.runners.end() && runner_alive(*it->second))
            return done(commands::Reply::value(start_result("", cores)));
        // The runner that ended stays until replaced, so calls still answer that it stopped.
        if (it != ctx.agent.runners.end())
            left = it->second->take_sweep();
    }
    // Its sweep before the next runner's marker, which it would otherwise take away.
    sweep_after_end(ctx.agent, std::move(left));
    auto exe = acquire_runner();
    if (!exe)
        return done(fail(exe.error()));
    // A missing ffmpeg is no reason to fail: if the bundle cannot be had either, the runner starts
    // with an empty tools list.
    std::vector<std::string> tools;
    if (!platform::find_on_path("ffmpeg"))
        if (auto ffmpeg = acquire_tool("ffmpeg"))
            tools.push_back(ffmpeg->string());
    auto launched =
        launch_runner(id, exe->string(), "bridge", root.string(), tools, find_git_bash(), {}, id);
    if (!launched)
        return done(fail(launched.error()));
    // Recorded before the new runner enters the map, and so before agent_call can reach it.
    record_git_changes(ctx.agent, id, launched->swept);
    std::unique_ptr<Runner> replaced;
    {
        std::lock_guard g(ctx.agent.runners_lock);
        // On a first start, indexing creates an empty slot and `replaced` comes out null;
        // otherwise it takes over the old runner, which is then ended below, outside the lock.
        replaced = std::exchange(ctx.agent.runners[id], std::move(launched->runner));
    }
    end_runner(ctx.agent, std::move(replaced));
    const json& hello = launched->hello;
    std::string shell;
    // A greeting without a text "shell" field still counts as a start; the page then gets an empty
    // name.
    if (hello.is_object() && hello.contains("shell") && hello["shell"].is_string())
        shell = hello["shell"];
    done(commands::Reply::value(start_result(shell, cores)));
}

} // namespace

void agent_start(commands::Context& ctx, commands::Call& call, commands::Completion done) {
    std::string id = call.str("id");
    auto root = agent_folder(ctx.folders, id);
    if (!root)
        return done(fail(root.error()));
    // The folder is checked before queueing, so a bad one is refused at once. launch_bridge frees
    // the lock between looking up a runner and storing the new one, so two overlapping launches
    // for one id could each start a runner; start_serialised is there to run them in turn. The
    // task copies id and root because `call` may be gone by then, while ctx must outlive it.
    ctx.runtime.start_serialised(
        [&ctx, id, root = *root, done = std::move(done)] { launch_bridge(ctx, id, root, done); });
}

void agent_call(commands::Context& ctx, commands::Call& call, commands::Completion done) {
    // The shared counter gives each call its own id across all folders: at 7 the id is "r7" and
    // the next call gets "r8".
    const std::string request_id = "r" + std::to_string(ctx.agent.next_call.fetch_add(1));
    // Held until the relay returns, so that agent_start cannot swap out and end this runner while
    // the reference to it is in use.
    std::lock_guard g(ctx.agent.runners_lock);
    auto it = ctx.agent.runners.find(call.str("id"));
    // No entry means no runner was stored for this folder. One that has ended keeps its entry
    // until replaced, and the relay then answers for it.
    if (it == ctx.agent.runners.end())
        return done(fail(error_words::agent_not_started));
    relay_to_page(*it->second, request_id, call.value("req"), std::move(done),
                  error_words::agent_stopped);
}

void end_then_answer(commands::Context& ctx, std::unique_ptr<Runner> runner,
                     commands::Completion done) {
    // Stopping a folder that has no runner counts as success, with the same null answer as a real
    // stop.
    if (!runner)
        return done(commands::Reply::value(nullptr));
    // Ending a runner may take a while, so it is handed to runtime.blocking, and the page is
    // answered once end_runner has returned. The lambda owns the runner and is mutable so that it
    // can move it on.
    ctx.runtime.blocking(
        [&agent = ctx.agent, runner = std::move(runner), done = std::move(done)]() mutable {
            end_runner(agent, std::move(runner));
            done(commands::Reply::value(nullptr));
        });
}

void agent_stop(commands::Context& ctx, commands::Call& call, commands::Completion done) {
    end_then_answer(ctx, take_runner(ctx.agent, call.str("id")), std::move(done));
}

} // namespace tovrin::agent

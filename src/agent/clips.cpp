// The single clips runner: ffmpeg and fonts, in a folder the page names or the default one.
#include "agent/acquire_runner.hpp"
#include "agent/acquire_tool.hpp"
#include "agent/commands.hpp"
#include "commands/error_words.hpp"
#include "core/env.hpp"
#include "folder/registry.hpp"
#include "platform/dirs.hpp"

namespace tovrin::agent {

namespace fs = std::filesystem;

namespace {

struct ClipsFolder {
    std::string id;
    fs::path root;
};

// Creates the folder when absent; an existing one is no error. Its canonical path is what gets
// registered, because agent_folder answers "missing" for a folder whose canonical path is not the
// registered one.
Result<ClipsFolder> default_clips_folder(folder::Folders& folders) {
    auto home = platform::home_dir();
    if (!home)
        return fail(error_words::unknown_path);
    fs::path dir = *home / "Tovrin" / "Нарезки";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        return fail(sys_error_text(ec.value()));
    auto canon = TRY(platform::canonical(dir));
    auto id = TRY(folders.register_folder(lossy_utf8(canon.string())));
    return ClipsFolder{id, canon};
}

ordered_json clips_result(const ClipsFolder& f, unsigned cores) {
    ordered_json r;
    r["ready"] = true;
    r["id"] = f.id;
    r["root"] = lossy_utf8(f.root.string());
    r["cores"] = cores;
    return r;
}

// Answers `done` once on every path. The lock is taken twice, to look at the old runner and to put
// in the new one, and is free during the slow work between.
void launch_clips(commands::Context& ctx, const ClipsFolder& folder, unsigned cores,
                  const commands::Completion& done) {
    // Taken out under the lock but swept after it is released, since a sweep walks the folder and
    // calls to the runner need the same lock.
    std::optional<FolderSweep> left;
    {
        std::lock_guard g(ctx.agent.clips_lock);
        if (ctx.agent.clips && runner_alive(*ctx.agent.clips))
            return done(commands::Reply::value(clips_result(folder, cores)));
        // The runner that ended stays until replaced, so calls still answer that it stopped.
        if (ctx.agent.clips)
            left = ctx.agent.clips->take_sweep();
    }
    // Its sweep before the next runner's marker, which it would otherwise take away.
    sweep_after_end(ctx.agent, std::move(left));
    auto exe = acquire_runner();
    if (!exe)
        return done(fail(exe.error()));
    std::vector<std::string> tools;
    std::vector<std::pair<std::string, std::string>> extra;
    // Both tools are optional: without them the runner still starts, only lacking the variable.
    // ffmpeg's is set only when the program is really in the folder.
    if (auto ffmpeg = acquire_tool("ffmpeg")) {
        struct stat st {};
        if (::stat((*ffmpeg / "ffmpeg").c_str(), &st) == 0)
            extra.emplace_back("TOVRIN_FFMPEG", (*ffmpeg / "ffmpeg").string());
        tools.push_back(ffmpeg->string());
    }
    if (auto fonts = acquire_tool("fonts"))
        extra.emplace_back("TOVRIN_FONTS", fonts->string());
    auto launched = launch_runner("clips", exe->string(), "clips", folder.root.string(), tools,
                                  std::nullopt, extra, folder.id);
    if (!launched)
        return done(fail(launched.error()));
    record_git_changes(ctx.agent, folder.id, launched->swept);
    std::unique_ptr<Runner> replaced;
    {
        std::lock_guard g(ctx.agent.clips_lock);
        // The runner and its folder id change under one lock, so whoever asks which folder the
        // clips runner works in sees a matching pair. The old runner is ended after the lock is
        // released.
        replaced = std::exchange(ctx.agent.clips, std::move(launched->runner));
        ctx.agent.clips_folder = folder.id;
    }
    end_runner(ctx.agent, std::move(replaced));
    done(commands::Reply::value(clips_result(folder, cores)));
}

} // namespace

// The folder is settled before the launch is queued, so a bad id is answered at once. The queued
// work holds its own copy of the folder but only a reference to the context, which must outlive
// it.
void agent_clips_start(commands::Context& ctx, commands::Call& call, commands::Completion done) {
    ClipsFolder folder;
    if (auto id = call.opt_str("id")) {
        auto root = agent_folder(ctx.folders, *id);
        if (!root)
            return done(fail(root.error()));
        folder = {*id, *root};
    } else {
        auto made = default_clips_folder(ctx.folders);
        if (!made)
            return done(fail(made.error()));
        folder = std::move(*made);
    }
    const unsigned cores = count_processors();
    ctx.runtime.start_serialised(
        [&ctx, folder, cores, done = std::move(done)] { launch_clips(ctx, folder, cores, done); });
}

void agent_clips_call(commands::Context& ctx, commands::Call& call, commands::Completion done) {
    const std::string request_id = "c" + std::to_string(ctx.agent.next_call.fetch_add(1));
    // Held while the request is handed over, so the runner cannot be replaced and destroyed
    // meanwhile. Sending does not block, and the answer comes later through `done`.
    std::lock_guard g(ctx.agent.clips_lock);
    if (!ctx.agent.clips)
        return done(fail(error_words::clips_not_started));
    relay_to_page(*ctx.agent.clips, request_id, call.value("req"), std::move(done),
                  error_words::clips_stopped);
}

void agent_clips_stop(commands::Context& ctx, commands::Call&, commands::Completion done) {
    std::unique_ptr<Runner> runner;
    {
        std::lock_guard g(ctx.agent.clips_lock);
        // The move leaves null behind, so calls from here on answer that clips are not started,
        // while the ending goes on without the lock.
        runner = std::move(ctx.agent.clips);
    }
    end_then_answer(ctx, std::move(runner), std::move(done));
}

} // namespace tovrin::agent

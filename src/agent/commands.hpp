#pragma once
// Bodies of the agent commands; the key has been checked by the dispatcher.
#include "commands/call.hpp"
#include "commands/context.hpp"

#include "agent/agent_state.hpp"

#include <filesystem>

namespace tovrin::agent {

void agent_start(commands::Context& ctx, commands::Call& call, commands::Completion done);
void agent_call(commands::Context& ctx, commands::Call& call, commands::Completion done);
void agent_stop(commands::Context& ctx, commands::Call& call, commands::Completion done);
void agent_workdir(commands::Context& ctx, commands::Call& call, commands::Completion done);
void agent_clips_start(commands::Context& ctx, commands::Call& call, commands::Completion done);
void agent_clips_call(commands::Context& ctx, commands::Call& call, commands::Completion done);
void agent_clips_stop(commands::Context& ctx, commands::Call& call, commands::Completion done);

// folder_path then folder_root: "unknown folder" or "missing".
Result<std::filesystem::path> resolve_folder(folder::Folders& folders, const std::string& id);
// resolve_folder, then the folders an agent may not work in are refused, and a folder whose
// canonical path is no longer the registered one ("missing").
Result<std::filesystem::path> agent_folder(folder::Folders& folders, const std::string& id);

// Ends the runner and sweeps its folder off the main thread, then answers null; null at once
// without one.
void end_then_answer(commands::Context& ctx, std::unique_ptr<Runner> runner,
                     commands::Completion done);

// Sends the request to the runner; `done` gets the runner's answer, `closed_text` when the
// reply slot closes empty, or the relay's own error.
void relay_to_page(Runner& runner, const std::string& request_id, const json& req,
                   commands::Completion done, std::string closed_text);

} // namespace tovrin::agent

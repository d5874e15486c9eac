#pragma once
// Bodies of the agent commands; the key has been checked by the dispatcher.
#include "commands/call.hpp"
#include "commands/context.hpp"

#include "agent/agent_state.hpp"

#include <filesystem>

namespace tovrin {

void agent_start(Context& ctx, Call& call, Completion done);
void agent_call(Context& ctx, Call& call, Completion done);
void agent_stop(Context& ctx, Call& call, Completion done);
void agent_workdir(Context& ctx, Call& call, Completion done);
void agent_clips_start(Context& ctx, Call& call, Completion done);
void agent_clips_call(Context& ctx, Call& call, Completion done);
void agent_clips_stop(Context& ctx, Call& call, Completion done);

// folder_path then folder_root: "unknown folder" or "missing".
Result<std::filesystem::path> resolve_folder(Folders& folders, const std::string& id);
// resolve_folder, then the folders an agent may not work in are refused, and a folder whose
// canonical path is no longer the registered one ("missing").
Result<std::filesystem::path> agent_folder(Folders& folders, const std::string& id);

// Sends the request to the runner; `done` gets the runner's answer, `closed_text` when the
// reply slot closes empty, or the relay's own error.
void relay_to_page(Runner& runner, const std::string& request_id, const json& req, Completion done,
                   std::string closed_text);

} // namespace tovrin

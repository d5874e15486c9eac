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

// Completes `done` with the answer a reply slot receives; `closed_text` when it closes empty.
ReplySlot answer_to(Completion done, std::string closed_text);

} // namespace tovrin

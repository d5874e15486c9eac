#pragma once
// Taking folder access back from the user's side: the registry forgets, runners end, and
// their agent homes go.
#include "agent/agent_state.hpp"
#include "core/runtime.hpp"
#include "folder/registry.hpp"

#include <string>
#include <vector>

namespace tovrin::agent {

// Forgets the folders in one save (as folder_forget does) and stops a runner in each,
// as agent_stop does, and the clips runner if it works in one of them; each is ended and
// its folder swept on the blocking pool, then the folder's agent home goes. The page's later
// calls with these ids answer "unknown folder".
void forget_folders(folder::Folders& folders, AgentState& agent, Runtime& runtime,
                    const std::vector<std::string>& ids);

} // namespace tovrin::agent

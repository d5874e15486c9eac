#include "agent/forget_folders.hpp"

#include "agent/agent_home.hpp"
#include "core/log.hpp"

namespace tovrin::agent {

void forget_folders(folder::Folders& folders, AgentState& agent, Runtime& runtime,
                    const std::vector<std::string>& ids) {
    folders.forget_many(ids);
    for (const auto& id : ids) {
        // The home goes once the folder's runners have ended and the folder is swept.
        runtime.blocking([&agent, id, bridge = take_runner(agent, id),
                          clips = take_clips_in(agent, id)]() mutable {
            for (auto* runner : {&bridge, &clips})
                if (*runner)
                    end_runner(agent, std::move(*runner));
            if (auto gone = remove_agent_home(id); !gone)
                log::warning("the agent home of a forgotten folder stays: " + gone.error());
        });
    }
}

} // namespace tovrin::agent

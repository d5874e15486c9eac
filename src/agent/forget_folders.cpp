#include "agent/forget_folders.hpp"

#include "agent/agent_home.hpp"
#include "core/log.hpp"

namespace tovrin {

void forget_folders(folder::Folders& folders, AgentState& agent,
                    const std::vector<std::string>& ids) {
    folders.forget_many(ids);
    for (const auto& id : ids) {
        stop_runner(agent, id);
        stop_clips_in(agent, id);
        if (auto gone = remove_agent_home(id); !gone)
            log::warning("the agent home of a forgotten folder stays: " + gone.error());
    }
}

} // namespace tovrin

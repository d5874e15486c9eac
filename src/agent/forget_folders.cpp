#include "agent/forget_folders.hpp"

namespace tovrin {

void forget_folders(folder::Folders& folders, AgentState& agent,
                    const std::vector<std::string>& ids) {
    folders.forget_many(ids);
    for (const auto& id : ids) {
        stop_runner(agent, id);
        stop_clips_in(agent, id);
    }
}

} // namespace tovrin

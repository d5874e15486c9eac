#include "agent/forget_folders.hpp"

namespace tovrin {

void forget_folders(Folders& folders, AgentState& agent, Runtime& runtime,
                    const std::vector<std::string>& ids) {
    folders.forget_many(ids);
    for (const auto& id : ids) {
        std::unique_ptr<Runner> ending[] = {take_runner(agent, id), take_clips_in(agent, id)};
        for (auto& runner : ending)
            if (runner)
                runtime.blocking([&agent, runner = std::move(runner)]() mutable {
                    end_runner(agent, std::move(runner));
                });
    }
}

} // namespace tovrin

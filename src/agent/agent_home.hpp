#pragma once
// The agent's own home and temp folder, never the user's: a .gitconfig with the user's
// name and email in it, kept between runs so package caches survive.
#include "core/result.hpp"

#include <filesystem>

namespace tovrin {

struct AgentHome {
    std::filesystem::path home, tmp;
};

// $XDG_CACHE_HOME/ru.tovrin.app/agent-home and agent-tmp, made 0700; the .gitconfig
// written afresh from the user's git configuration.
Result<AgentHome> prepare_agent_home();

} // namespace tovrin

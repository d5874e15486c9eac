#pragma once
// The managed state and services every command body may use.
#include "core/runtime.hpp"

#include <span>
#include <string_view>

namespace tovrin {

namespace agent {
class AgentState;
}
namespace folder {
class Folders;
}
namespace awake {
class KeepAwake;
}
namespace platform {
class FolderDialog;
}

} // namespace tovrin

namespace tovrin::commands {

struct CommandEntry;

struct Context {
    folder::Folders& folders;
    agent::AgentState& agent;
    awake::KeepAwake& awake;
    Runtime& runtime;
    platform::FolderDialog& dialog;
    std::span<const CommandEntry> commands; // the rows dispatch serves
    std::string_view key;                   // the launch key, held by `folders`
};

} // namespace tovrin::commands

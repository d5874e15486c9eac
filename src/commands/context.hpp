#pragma once
// The managed state and services every command body may use.
#include "core/runtime.hpp"

#include <span>
#include <string_view>

namespace tovrin {

class Folders;
class AgentState;
class KeepAwake;
namespace platform {
class FolderDialog;
}
struct CommandEntry;

struct Context {
    Folders& folders;
    AgentState& agent;
    KeepAwake& awake;
    Runtime& runtime;
    platform::FolderDialog& dialog;
    std::span<const CommandEntry> commands; // the rows dispatch serves
    std::string_view key;                   // the launch key, held by `folders`
};

} // namespace tovrin

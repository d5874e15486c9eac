#pragma once
// The managed state and services every command body may use.
#include "core/runtime.hpp"

namespace tovrin {

class Folders;
class AgentState;
class KeepAwake;
class FolderDialog;

struct Context {
    Folders& folders;
    AgentState& agent;
    KeepAwake& awake;
    Runtime& runtime;
    FolderDialog& dialog;
};

} // namespace tovrin

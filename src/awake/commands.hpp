/*
 * Declares the command that passes an on/off flag to keep-awake.
 */
#pragma once
#include "commands/call.hpp"
#include "commands/context.hpp"

namespace tovrin::awake {

void agent_awake(commands::Context& ctx, commands::Call& call, commands::Completion done);

} // namespace tovrin::awake

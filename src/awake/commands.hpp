/*
 * Declares the command that switches keep-awake on or off.
 */
#pragma once
#include "commands/call.hpp"
#include "commands/context.hpp"

namespace tovrin {

// The reply is a null value whether or not an inhibitor could be had.
void agent_awake(Context& ctx, Call& call, Completion done);

} // namespace tovrin

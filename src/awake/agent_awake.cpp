#include "awake/commands.hpp"
#include "awake/keep_awake.hpp"

namespace tovrin::awake {

// NOLINTNEXTLINE(performance-unnecessary-value-param): a row's body takes `done` by value
void agent_awake(commands::Context& ctx, commands::Call& call, commands::Completion done) {
    ctx.awake.set(call.boolean("on"));
    done(commands::Reply::value(nullptr));
}

} // namespace tovrin::awake

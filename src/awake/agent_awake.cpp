#include "awake/commands.hpp"
#include "awake/keep_awake.hpp"

namespace tovrin {

// NOLINTNEXTLINE(performance-unnecessary-value-param): a row's body takes `done` by value
void agent_awake(Context& ctx, Call& call, Completion done) {
    ctx.awake.set(call.boolean("on"));
    done(Reply::value(nullptr));
}

} // namespace tovrin

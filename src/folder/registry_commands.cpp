// folder_check and folder_forget: the commands that work on the registry alone.
#include "folder/commands.hpp"
#include "folder/registry.hpp"

namespace tovrin {

void folder_check(Context& ctx, Call& call, Completion done) {
    auto path = ctx.folders.folder_path(call.str("id"));
    if (!path)
        return done(Reply::value("denied"));
    ctx.runtime.blocking([path = *path, done = std::move(done)] {
        done(Reply::value(folder_root(path) ? "granted" : "denied"));
    });
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): a row's body takes `done` by value
void folder_forget(Context& ctx, Call& call, Completion done) {
    ctx.folders.forget(call.str("id"));
    done(Reply::value(nullptr));
}

} // namespace tovrin

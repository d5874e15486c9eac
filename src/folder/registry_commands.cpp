// folder_check and folder_forget: the commands that work on the registry alone.
#include "folder/commands.hpp"
#include "folder/registry.hpp"

namespace tovrin::folder {

void folder_check(commands::Context& ctx, commands::Call& call, commands::Completion done) {
    auto path = ctx.folders.folder_path(call.str("id"));
    if (!path)
        return done(commands::Reply::value("denied"));
    ctx.runtime.blocking([path = *path, done = std::move(done)] {
        done(commands::Reply::value(folder_root(path) ? "granted" : "denied"));
    });
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): a row's body takes `done` by value
void folder_forget(commands::Context& ctx, commands::Call& call, commands::Completion done) {
    ctx.folders.forget(call.str("id"));
    done(commands::Reply::value(nullptr));
}

} // namespace tovrin::folder

#pragma once
// Bodies of the folder commands; the key has been checked by the dispatcher.
#include "commands/call.hpp"
#include "commands/context.hpp"

#include <filesystem>

namespace tovrin {

void folder_pick(Context& ctx, Call& call, Completion done);
void folder_check(Context& ctx, Call& call, Completion done);
void folder_forget(Context& ctx, Call& call, Completion done);
void folder_read(Context& ctx, Call& call, Completion done);
void folder_walk(Context& ctx, Call& call, Completion done);
void folder_write(Context& ctx, Call& call, Completion done);
void folder_remove(Context& ctx, Call& call, Completion done);

// The last part of a canonical path, or "project" for the root.
std::string display_name(const std::filesystem::path& canonical);

} // namespace tovrin

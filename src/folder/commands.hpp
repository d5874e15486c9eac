#pragma once
// Bodies of the folder commands; the key has been checked by the dispatcher.
#include "commands/call.hpp"
#include "commands/context.hpp"

#include <filesystem>

namespace tovrin::folder {

void folder_pick(commands::Context& ctx, commands::Call& call, commands::Completion done);
void folder_check(commands::Context& ctx, commands::Call& call, commands::Completion done);
void folder_forget(commands::Context& ctx, commands::Call& call, commands::Completion done);
void folder_read(commands::Context& ctx, commands::Call& call, commands::Completion done);
void folder_walk(commands::Context& ctx, commands::Call& call, commands::Completion done);
void folder_write(commands::Context& ctx, commands::Call& call, commands::Completion done);
void folder_remove(commands::Context& ctx, commands::Call& call, commands::Completion done);

// The last part of a canonical path, or "project" for the root.
std::string display_name(const std::filesystem::path& canonical);

} // namespace tovrin::folder

/*
 * Ties the name of each command a page can call to its handler, its declared arguments and where
 * it runs. The argument lists stand first and are shared by rows that take the same arguments;
 * command_rows hands the table to Program, which puts it in the command context. Adding a command
 * means adding a row here.
 */
#include "app/command_rows.hpp"

#include "agent/commands.hpp"
#include "awake/commands.hpp"
#include "folder/commands.hpp"

namespace tovrin::app {

namespace {

using enum commands::ArgType;

// These lists and the table live at namespace scope, so they last as long as the process.
constexpr commands::ArgEntry key_only[] = {{"key", String}};
constexpr commands::ArgEntry key_id[] = {{"key", String}, {"id", String}};
constexpr commands::ArgEntry read_args[] = {{"key", String}, {"id", String}, {"paths", StringList}};
constexpr commands::ArgEntry walk_args[] = {
    {"key", String}, {"id", String}, {"ignore", StringList}, {"secretDirs", StringList}};
constexpr commands::ArgEntry remove_args[] = {{"key", String}, {"id", String}, {"path", String}};
constexpr commands::ArgEntry call_args[] = {{"key", String}, {"id", String}, {"req", Value}};
// Handlers fetch arguments by these names, as agent_workdir does with call.str("name"), so a
// rename has to be made in both places.
constexpr commands::ArgEntry workdir_args[] = {{"key", String}, {"name", String}};
constexpr commands::ArgEntry awake_args[] = {{"key", String}, {"on", Bool}};
// The id is optional here, unlike in key_id.
constexpr commands::ArgEntry clips_start_args[] = {{"key", String}, {"id", OptString}};
constexpr commands::ArgEntry clips_call_args[] = {{"key", String}, {"req", Value}};

// Runs::Main rows run on the dispatching thread, so a slow handler there holds up the commands
// after it. folder_write is the one row with no declared arguments and with the flag set.
// agent_awake has its handler in awake, despite the prefix.
const commands::CommandEntry table[] = {
    // On the dispatching thread, so that of two picks in one batch the first opens the dialog.
    {"folder_pick", commands::Runs::Main, key_only, false, folder::folder_pick},
    {"folder_check", commands::Runs::Async, key_id, false, folder::folder_check},
    {"folder_forget", commands::Runs::Main, key_id, false, folder::folder_forget},
    {"folder_read", commands::Runs::Async, read_args, false, folder::folder_read},
    {"folder_walk", commands::Runs::Async, walk_args, false, folder::folder_walk},
    {"folder_write", commands::Runs::Async, {}, true, folder::folder_write},
    {"folder_remove", commands::Runs::Async, remove_args, false, folder::folder_remove},
    {"agent_start", commands::Runs::Async, key_id, false, agent::agent_start},
    {"agent_call", commands::Runs::Main, call_args, false, agent::agent_call},
    {"agent_stop", commands::Runs::Main, key_id, false, agent::agent_stop},
    {"agent_workdir", commands::Runs::Main, workdir_args, false, agent::agent_workdir},
    {"agent_awake", commands::Runs::Main, awake_args, false, awake::agent_awake},
    {"agent_clips_start", commands::Runs::Async, clips_start_args, false, agent::agent_clips_start},
    {"agent_clips_call", commands::Runs::Main, clips_call_args, false, agent::agent_clips_call},
    {"agent_clips_stop", commands::Runs::Main, key_only, false, agent::agent_clips_stop},
};

} // namespace

// The span points at the static table, so callers may keep it.
std::span<const commands::CommandEntry> command_rows() {
    return table;
}

} // namespace tovrin::app

#include "app/command_rows.hpp"

#include "agent/commands.hpp"
#include "awake/commands.hpp"
#include "folder/commands.hpp"

namespace tovrin::app {

namespace {

using enum ArgType;

constexpr ArgEntry key_only[] = {{"key", String}};
constexpr ArgEntry key_id[] = {{"key", String}, {"id", String}};
constexpr ArgEntry read_args[] = {{"key", String}, {"id", String}, {"paths", StringList}};
constexpr ArgEntry walk_args[] = {
    {"key", String}, {"id", String}, {"ignore", StringList}, {"secretDirs", StringList}};
constexpr ArgEntry remove_args[] = {{"key", String}, {"id", String}, {"path", String}};
constexpr ArgEntry call_args[] = {{"key", String}, {"id", String}, {"req", Value}};
constexpr ArgEntry workdir_args[] = {{"key", String}, {"name", String}};
constexpr ArgEntry awake_args[] = {{"key", String}, {"on", Bool}};
constexpr ArgEntry clips_start_args[] = {{"key", String}, {"id", OptString}};
constexpr ArgEntry clips_call_args[] = {{"key", String}, {"req", Value}};

const CommandEntry table[] = {
    // On the dispatching thread, so that of two picks in one batch the first opens the dialog.
    {"folder_pick", Runs::Main, key_only, false, folder_pick},
    {"folder_check", Runs::Async, key_id, false, folder_check},
    {"folder_forget", Runs::Main, key_id, false, folder_forget},
    {"folder_read", Runs::Async, read_args, false, folder_read},
    {"folder_walk", Runs::Async, walk_args, false, folder_walk},
    {"folder_write", Runs::Async, {}, true, folder_write},
    {"folder_remove", Runs::Async, remove_args, false, folder_remove},
    {"agent_start", Runs::Async, key_id, false, agent_start},
    {"agent_call", Runs::Main, call_args, false, agent_call},
    {"agent_stop", Runs::Main, key_id, false, agent_stop},
    {"agent_workdir", Runs::Main, workdir_args, false, agent_workdir},
    {"agent_awake", Runs::Main, awake_args, false, agent_awake},
    {"agent_clips_start", Runs::Async, clips_start_args, false, agent_clips_start},
    {"agent_clips_call", Runs::Main, clips_call_args, false, agent_clips_call},
    {"agent_clips_stop", Runs::Main, key_only, false, agent_clips_stop},
};

} // namespace

std::span<const CommandEntry> command_rows() {
    return table;
}

} // namespace tovrin::app

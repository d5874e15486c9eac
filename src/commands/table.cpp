#include "commands/table.hpp"

#include "agent/commands.hpp"
#include "awake/commands.hpp"
#include "commands/key_check.hpp"
#include "folder/commands.hpp"
#include "folder/registry.hpp"

#include <algorithm>
#include <memory>
#include <vector>

namespace tovrin {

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

constexpr unsigned F = UsesFolders, FA = UsesFolders | UsesAgent, FK = UsesFolders | UsesAwake;

const CommandEntry table[] = {
    {"folder_pick", Runs::Async, key_only, F, false, folder_pick},
    {"folder_check", Runs::Async, key_id, F, false, folder_check},
    {"folder_forget", Runs::Main, key_id, F, false, folder_forget},
    {"folder_read", Runs::Async, read_args, F, false, folder_read},
    {"folder_walk", Runs::Async, walk_args, F, false, folder_walk},
    {"folder_write", Runs::Async, {}, F, true, folder_write},
    {"folder_remove", Runs::Async, remove_args, F, false, folder_remove},
    {"agent_start", Runs::Async, key_id, FA, false, agent_start},
    {"agent_call", Runs::Relay, call_args, FA, false, agent_call},
    {"agent_stop", Runs::Main, key_id, FA, false, agent_stop},
    {"agent_workdir", Runs::Main, workdir_args, F, false, agent_workdir},
    {"agent_awake", Runs::Main, awake_args, FK, false, agent_awake},
    {"agent_clips_start", Runs::Async, clips_start_args, FA, false, agent_clips_start},
    {"agent_clips_call", Runs::Relay, clips_call_args, FA, false, agent_clips_call},
    {"agent_clips_stop", Runs::Main, key_only, FA, false, agent_clips_stop},
};

const char* type_name(ArgType t) {
    switch (t) {
    case String:
        return "a string";
    case StringList:
        return "a list of strings";
    case Bool:
        return "a boolean";
    case Value:
        return "a JSON value";
    case OptString:
        return "a string or null";
    }
    return "";
}

bool has_type(const json& v, ArgType t) {
    switch (t) {
    case String:
        return v.is_string();
    case StringList:
        return v.is_array() &&
               std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_string(); });
    case Bool:
        return v.is_boolean();
    case Value:
        return true;
    case OptString:
        return v.is_null() || v.is_string();
    }
    return false;
}

// Values are copied and written out by recursion; deeper ones would overflow the stack.
// No page request nests this deep.
constexpr size_t max_value_depth = 512;

bool nested_within(const json& value, size_t limit) {
    std::vector<std::pair<const json*, size_t>> todo{{&value, 1}};
    while (!todo.empty()) {
        auto [v, depth] = todo.back();
        todo.pop_back();
        if (!v->is_structured())
            continue;
        if (depth > limit)
            return false;
        for (const auto& e : *v)
            todo.emplace_back(&e, depth + 1);
    }
    return true;
}

} // namespace

std::span<const CommandEntry> command_table() {
    return table;
}

const CommandEntry* find_command(std::string_view name) {
    for (const auto& c : table)
        if (c.name == name)
            return &c;
    return nullptr;
}

Result<void> decode_args(const CommandEntry& entry, const Invocation& inv) {
    if (entry.raw_body)
        return {};
    const json* args = std::get_if<json>(&inv.body);
    if (!args || !args->is_object())
        return fail("command " + std::string(entry.name) + ": arguments must be a JSON object");
    for (const auto& a : entry.args) {
        auto it = args->find(a.name);
        if (it == args->end()) {
            if (a.type == OptString)
                continue;
            return fail("command " + std::string(entry.name) + ": missing argument " + a.name);
        }
        if (!has_type(*it, a.type))
            return fail("command " + std::string(entry.name) + ": argument " + a.name +
                        " must be " + type_name(a.type));
        if (a.type == Value && !nested_within(*it, max_value_depth))
            return fail("command " + std::string(entry.name) + ": argument " + a.name +
                        " is nested too deeply");
    }
    return {};
}

void dispatch(Context& ctx, Invocation inv, Completion done) {
    const CommandEntry* entry = find_command(inv.command);
    if (!entry)
        return done(fail("unknown command " + inv.command));
    if (auto ok = decode_args(*entry, inv); !ok)
        return done(fail(ok.error()));

    std::string presented;
    if (entry->raw_body)
        presented = header_value(inv.headers, "x-key").value_or("");
    else
        presented = std::get<json>(inv.body).at("key").get<std::string>();
    if (!key_matches(presented, ctx.folders.key()))
        return done(fail("forbidden"));

    if (entry->runs != Runs::Async) {
        Call call(std::move(inv));
        entry->body(ctx, call, std::move(done));
        return;
    }
    auto call = std::make_shared<Call>(std::move(inv));
    ctx.runtime.spawn([&ctx, body = entry->body, call, done = std::move(done)]() mutable {
        body(ctx, *call, std::move(done));
    });
}

} // namespace tovrin

#pragma once
// What a command row holds (names, arguments, where it runs, the state it uses) and the
// dispatch through a table of rows; the rows themselves are assembled above.
#include "commands/call.hpp"
#include "commands/context.hpp"

#include <span>
#include <string_view>

namespace tovrin {

// Main: runs to completion on the caller's (UI) thread. Async: runs on the runtime.
// Relay: async, but its body never blocks (it only queues a line for a runner), so it
// starts on the caller's thread and its answer arrives later.
enum class Runs { Main, Async, Relay };
enum class ArgType { String, StringList, Bool, Value, OptString };
enum StateUse : unsigned { UsesFolders = 1, UsesAgent = 2, UsesAwake = 4 };

struct ArgEntry {
    const char* name;
    ArgType type;
};

using Body = void (*)(Context&, Call&, Completion);

struct CommandEntry {
    std::string_view name;
    Runs runs;
    std::span<const ArgEntry> args;
    unsigned state;
    bool raw_body; // takes its key from the "x-key" header
    Body body;
};

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name);

// Decoding errors name the command and the argument.
Result<void> decode_args(const CommandEntry& entry, const Invocation& inv);

// Dispatch through ctx.commands in order: name, arguments, key, body. `done` is called once.
void dispatch(Context& ctx, Invocation inv, Completion done);

} // namespace tovrin

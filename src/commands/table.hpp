#pragma once
// What a command row holds (names, arguments, where it runs) and the
// dispatch through a table of rows; the rows themselves are assembled above.
#include "commands/call.hpp"
#include "commands/context.hpp"

#include <span>
#include <string_view>

namespace tovrin::commands {

// Main: starts on the caller's (UI) thread; a body that never blocks but answers later (it
// only queues a line for a runner) runs there too. Async: runs on the runtime.
enum class Runs { Main, Async };
enum class ArgType { String, StringList, Bool, Value, OptString };

struct ArgEntry {
    const char* name;
    ArgType type;
};

using Body = void (*)(Context&, Call&, Completion);

struct CommandEntry {
    std::string_view name;
    Runs runs;
    std::span<const ArgEntry> args;
    bool raw_body; // takes its key from the "x-key" header
    Body body;
};

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name);

// Decoding errors name the command and the argument.
Result<void> decode_args(const CommandEntry& entry, const Invocation& inv);

// Dispatch through ctx.commands in order: name, arguments, key, body. `done` is called once.
void dispatch(Context& ctx, Invocation inv, Completion done);

} // namespace tovrin::commands

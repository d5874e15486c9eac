#pragma once
// The fifteen commands: names, arguments, where they run, the state they use.
#include "commands/call.hpp"
#include "commands/context.hpp"

#include <span>
#include <string_view>

namespace tovrin {

enum class Runs { Main, Async };
enum class ArgType { String, StringList, Bool, Value, OptString };
enum StateUse : unsigned { UsesFolders = 1, UsesAgent = 2, UsesAwake = 4 };

struct ArgSpec {
    const char* name;
    ArgType type;
};

using Body = void (*)(Context&, Call&, Completion);

struct CommandSpec {
    std::string_view name;
    Runs runs;
    std::span<const ArgSpec> args;
    unsigned state;
    bool raw_body; // takes its key from the "x-key" header
    Body body;
};

std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

// Decoding errors name the command and the argument.
Result<void> decode_args(const CommandSpec& spec, const Invocation& inv);

// Dispatch in order: name, arguments, key, body. `done` is called once.
void dispatch(Context& ctx, Invocation inv, Completion done);

} // namespace tovrin

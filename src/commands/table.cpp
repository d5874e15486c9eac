/*
 * Takes an invocation from its name to its running body. dispatch() finds the row, has
 * decode_args() check the arguments against it, compares the key, and only then wraps the
 * invocation in a Call for the body. A failure at one of these steps completes the call at once
 * with an error, and the body does not run.
 */
#include "commands/table.hpp"

#include "commands/error_words.hpp"
#include "commands/key_check.hpp"

#include <algorithm>
#include <memory>
#include <vector>

namespace tovrin::commands {

namespace {

using enum ArgType;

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

// Keeps its own stack of values to visit, since recursion here would meet the very depth it guards
// against. Only arrays and objects count as levels: {"a": [1]} has depth 2, so it passes a limit
// of 2 and fails a limit of 1.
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

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name) {
    for (const auto& c : table)
        if (c.name == name)
            return &c;
    return nullptr;
}

Result<void> decode_args(const CommandEntry& entry, const Invocation& inv) {
    // A raw body has no named arguments to check.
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
        // Only Value needs this: the other types admit scalars or a flat list of strings.
        if (a.type == Value && !nested_within(*it, max_value_depth))
            return fail("command " + std::string(entry.name) + ": argument " + a.name +
                        " is nested too deeply");
    }
    return {};
}

void dispatch(Context& ctx, Invocation inv, Completion done) {
    const CommandEntry* entry = find_command(ctx.commands, inv.command);
    if (!entry)
        return done(fail("unknown command " + inv.command));
    if (auto ok = decode_args(*entry, inv); !ok)
        return done(fail(ok.error()));

    std::string presented;
    // at("key") counts on decode_args() having proved the argument present and a string, so a row
    // without raw_body must list "key" as a String. A missing or malformed header becomes an empty
    // key.
    if (entry->raw_body)
        presented = header_value(inv.headers, "x-key").value_or("");
    else
        presented = std::get<json>(inv.body).at("key").get<std::string>();
    if (!key_matches(presented, ctx.key))
        return done(fail(error_words::forbidden));

    if (entry->runs == Runs::Main) {
        // This Call ends when the body returns, so a body that answers later must first copy or
        // move out what it needs.
        Call call(std::move(inv));
        entry->body(ctx, call, std::move(done));
        return;
    }
    auto call = std::make_shared<Call>(std::move(inv));
    // The shared pointer keeps the Call alive for the task after dispatch() has returned. `ctx` is
    // captured by reference and must outlive the spawned work.
    ctx.runtime.spawn([&ctx, body = entry->body, call, done = std::move(done)]() mutable {
        body(ctx, *call, std::move(done));
    });
}

} // namespace tovrin::commands

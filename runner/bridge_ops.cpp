// bridge mode: shell commands in the folder, and ping.
#include "ops.hpp"
#include "run_command.hpp"

#include "core/env.hpp"

namespace runner {

json failure(std::string text) {
    return json{{"ok", false}, {"out", std::move(text)}};
}

namespace {

// Applies only when a request gives no usable timeout_ms.
constexpr long default_timeout_ms = 120000;
constexpr const char* truncation_mark = "\n… [output truncated]";

json exec(const Setup& setup, const json& req) {
    if (!req.contains("cmd") || !req["cmd"].is_string())
        return failure("exec: \"cmd\" must be a string");
    // A missing or non-integer timeout_ms keeps the default, and a negative one becomes 0, which
    // run_command takes as no limit.
    long timeout = default_timeout_ms;
    if (req.contains("timeout_ms") && req["timeout_ms"].is_number_integer())
        timeout = std::max<long>(0, req["timeout_ms"].get<long>());
    auto ran = run_command({setup.shell, "-c", req["cmd"].get<std::string>()}, setup.root, timeout);
    if (!ran)
        return failure("exec: " + ran.error());
    // The output can be arbitrary bytes, and the cap may split a character, so it is made valid
    // UTF-8 before it goes into JSON.
    std::string out = tovrin::lossy_utf8(ran->out);
    if (ran->truncated)
        out += truncation_mark;
    if (ran->timed_out)
        out += "\n[timed out after " + std::to_string(timeout) + " ms]";
    // A command that ran but failed keeps its output and exit code; failure() is only for one that
    // could not be run.
    return json{{"ok", ran->code == 0 && !ran->timed_out}, {"out", out}, {"code", ran->code}};
}

} // namespace

json bridge_op(const Setup& setup, const json& req) {
    const std::string op = req.value("op", "");
    if (op == "ping")
        return json{{"ok", true}, {"out", "pong"}};
    if (op == "exec")
        return exec(setup, req);
    return failure("unknown op: " + op);
}

} // namespace runner

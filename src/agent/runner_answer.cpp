/*
 * Parses without exceptions: malformed text comes back as a discarded value and ends as nullopt.
 */
#include "agent/runner_answer.hpp"

namespace tovrin::agent {

std::optional<RunnerAnswer> runner_answer(std::string_view line) {
    json value = json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    auto id = value.find("id");
    if (id == value.end() || !id->is_string())
        return std::nullopt;
    // Copied out before `value` is moved from, since `id` points into it.
    std::string key = id->get<std::string>();
    return RunnerAnswer{std::move(key), std::move(value)};
}

} // namespace tovrin::agent

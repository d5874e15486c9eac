#pragma once
// One line of a runner's output, read as an answer to a call.
#include "core/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tovrin::agent {

struct RunnerAnswer {
    std::string id;
    json value;
};

// An answer is a JSON object with a string "id"; any other line is nullopt and skipped.
// The caller has checked the line is valid UTF-8.
std::optional<RunnerAnswer> runner_answer(std::string_view line);

} // namespace tovrin::agent

#pragma once
#include "core/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace runner {

struct CommandOutput {
    int code = -1; // -1 when killed
    bool timed_out = false;
    std::string out; // stdout and stderr together, capped
    bool truncated = false;
};

inline constexpr size_t OUTPUT_CAP = 1 << 20;

// The program named by the environment variable, else `name` found on PATH.
std::optional<std::string> configured_program(const char* variable, const char* name);

// Runs argv in `cwd`, its own process group; kills the group after `timeout_ms` (0: none).
tovrin::Result<CommandOutput> run_command(const std::vector<std::string>& argv,
                                          const std::filesystem::path& cwd, long timeout_ms);

} // namespace runner

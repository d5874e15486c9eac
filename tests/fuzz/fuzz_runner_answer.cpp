#include "agent/runner_answer.hpp"
#include "core/env.hpp"

#include <cstdint>

// A runner output line, taken as the reader takes it and relayed as the page gets it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    if (!tovrin::valid_utf8(line))
        return 0;
    auto answer = tovrin::agent::runner_answer(line);
    if (!answer)
        return 0;
    auto relayed = tovrin::json::parse(tovrin::compact(answer->value), nullptr, false);
    if (!relayed.is_object() || relayed["id"] != answer->id)
        __builtin_trap();
    return 0;
}

#pragma once
// Requests a runner answers; each returns the answer without its "id".
#include "core/json.hpp"

#include <filesystem>
#include <string>

namespace runner {

using tovrin::json;

struct Setup {
    std::string mode;
    std::filesystem::path root;
    std::string shell;
};

json bridge_op(const Setup& setup, const json& req);
json clips_op(const Setup& setup, const json& req);

json failure(std::string text);

} // namespace runner

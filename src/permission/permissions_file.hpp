#pragma once
// The text of permissions.json: {"<origin>":{"<kind>":"granted"|"denied",...},...}
#include "core/result.hpp"
#include "permission/kinds.hpp"

#include <map>
#include <string>
#include <string_view>

namespace tovrin::permission {

// Origin, then kind: whether the user allowed it.
using Answers = std::map<std::string, std::map<Kind, bool>>;

// Accepts exactly that shape; any deviation is an error.
Result<Answers> parse_permissions(std::string_view text);
std::string render_permissions(const Answers& answers);

} // namespace tovrin::permission

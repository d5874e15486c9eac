#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace tovrin {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Compact JSON; invalid UTF-8 in strings is replaced rather than thrown.
template <class J> std::string compact(const J& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

} // namespace tovrin

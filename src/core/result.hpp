#pragma once
// Errors are values: a failure carries the text the page receives.
#include <expected>
#include <string>
#include <utility>

namespace tovrin {

template <class T> using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

// Renders an errno value as "<message> (os error N)".
std::string sys_error_text(int err);

} // namespace tovrin

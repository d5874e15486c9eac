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

// Gives the value of a Result, or returns its failure from the enclosing function, which
// returns a Result of any type: `auto fd = TRY(open_dir(path));`.
#define TRY(...)                                                                                   \
    ({                                                                                             \
        auto try_result_ = (__VA_ARGS__);                                                          \
        if (!try_result_)                                                                          \
            return ::tovrin::fail(std::move(try_result_).error());                                 \
        std::move(try_result_).value();                                                            \
    })

// Renders an errno value as "<message> (os error N)".
std::string sys_error_text(int err);

} // namespace tovrin

#pragma once
// A thread of its own for a job that outlives its caller. Creating one fails with EAGAIN
// when the user's tasks run out (an agent's fork bomb): that is an error of the one caller,
// never an exception through it.
#include "core/result.hpp"

#include <system_error>
#include <thread>
#include <utility>

namespace tovrin {

template <class F> Result<void> start_detached(F&& job) {
    try {
        std::thread(std::forward<F>(job)).detach();
        return {};
    } catch (const std::system_error& e) {
        return fail(sys_error_text(e.code().value()));
    }
}

} // namespace tovrin

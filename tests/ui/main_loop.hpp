#pragma once
// For widget tests: the default main loop, run until a condition holds.
#include <chrono>
#include <functional>
#include <glib.h>
#include <thread>

// Runs the main loop until `done` holds; false after `limit`.
inline bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    using namespace std::chrono_literals;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

#pragma once
// The once-per-launch update check: wait, check, ask, install, restart.
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "update/message_boxes.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace tovrin::update {

inline constexpr const char* title = "Обновление Tovrin";
inline constexpr const char* accept_button = "Обновить";
inline constexpr const char* decline_button = "Позже";

std::string prompt_text(const std::string& version);
std::string failure_text(const std::string& error);

struct UpdateSetup {
    std::string endpoint;
    std::string pubkey;
    std::string current_version;
    std::filesystem::path executable;
    std::chrono::milliseconds delay{8000};
    MessageBoxes* boxes = nullptr;
    std::function<void()> restart;
};

// The production endpoint, the configured key, this version and the running executable.
UpdateSetup default_update_setup(MessageBoxes& boxes);

// Checks now; ends silently on any failure before the prompt.
void check_for_update(Runtime& runtime, const UpdateSetup& setup);
// Starts the check after setup.delay; returns at once.
void spawn_update_check(Runtime& runtime, UpdateSetup setup);

// Downloads, verifies and puts the release in place of the executable.
Result<void> install_release(const std::string& url, const std::string& signature,
                             const std::string& pubkey, const std::filesystem::path& executable);

// Replaces this process with a fresh start of the executable.
void restart_application(const std::filesystem::path& executable);

} // namespace tovrin::update

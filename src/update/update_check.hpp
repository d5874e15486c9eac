#pragma once
// The once-per-launch update check: wait, check, ask, install, restart.
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "platform/message_boxes.hpp"
#include "update/release.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tovrin::update {

inline constexpr const char* title = "Обновление Tovrin";
inline constexpr const char* accept_button = "Обновить";
inline constexpr const char* decline_button = "Позже";

std::string prompt_text(const std::string& version);
std::string failure_text(const std::string& error);
std::string latest_text(const std::string& version);
std::string check_failed_text(const std::string& error);

struct UpdateSetup {
    std::string endpoint;
    std::string pubkey;
    std::string current_version;
    std::filesystem::path executable;
    bool packaged = config::packaged; // which release targets it takes, and so the installer
    std::chrono::milliseconds delay{8000};
    platform::MessageBoxes* boxes = nullptr;
    std::function<void()> restart;
};

// The production endpoint, the configured key, this version and the running executable.
UpdateSetup default_update_setup(platform::MessageBoxes& boxes);

enum class Asked { automatically, by_user };

// Checks now. Asked automatically, it ends silently on any failure before the prompt;
// asked by the user, it also says when nothing is newer or the check failed. `running`
// is released when the whole exchange (prompt, install, boxes) has ended.
void check_for_update(Runtime& runtime, const UpdateSetup& setup,
                      Asked asked = Asked::automatically, std::shared_ptr<void> running = {});
// Starts the check after setup.delay; returns at once.
void spawn_update_check(Runtime& runtime, UpdateSetup setup);

// The check the user asks for from the menu: at once, one at a time.
class UpdateOnDemand {
public:
    UpdateOnDemand(Runtime& runtime, UpdateSetup setup)
        : runtime_(runtime), setup_(std::move(setup)) {}
    // False, and nothing starts, while an earlier check is under way.
    bool check_now();

private:
    Runtime& runtime_;
    UpdateSetup setup_;
    std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
};

// Downloads, verifies and puts the release in place of the executable.
Result<void> install_release(const std::string& url, const std::string& signature,
                             const std::string& pubkey, const std::filesystem::path& executable);

// The release's own way in: a .deb through PackageKit, else the executable replaced.
Result<void> install_offered(const Release& release, const UpdateSetup& setup);

// Replaces this process with a fresh start of the executable.
void restart_application(const std::filesystem::path& executable);

} // namespace tovrin::update

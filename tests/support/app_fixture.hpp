#pragma once
// The command surface with real managed state on temporary folders, no window.
#include "agent/agent_state.hpp"
#include "awake/keep_awake.hpp"
#include "commands/context.hpp"
#include "commands/invocation.hpp"
#include "folder/registry.hpp"
#include "platform/folder_dialog.hpp"
#include "temp_dir.hpp"

#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace tovrin::test {

class FakeDialog : public platform::FolderDialog {
public:
    void choose_folder(const std::string& title, std::function<void(Chosen)> done) override;
    // Answers the oldest open dialog.
    void answer(Chosen chosen);
    size_t open_count();
    std::string last_title;

private:
    std::mutex lock_;
    std::deque<std::function<void(Chosen)>> open_;
};

struct App {
    explicit App(std::optional<std::filesystem::path> folders_file = std::nullopt,
                 folder::FolderMap loaded = {});
    ~App();

    commands::Outcome invoke(const std::string& command, json args);
    commands::Outcome invoke_raw(const std::string& command, std::string body,
                                 commands::Headers headers);
    commands::Outcome invoke(commands::Invocation inv);
    // Returns at once; the outcome arrives in the future.
    std::shared_ptr<std::promise<commands::Outcome>> start(commands::Invocation inv);

    json args(json extra = json::object()) const; // extra plus the right key
    std::string register_dir(const std::filesystem::path& dir);

    Runtime runtime;
    folder::Folders folders;
    agent::AgentState agent;
    awake::KeepAwake awake;
    FakeDialog dialog;
    commands::Context ctx;
};

// A folder_read answer taken apart: each file's bytes, nullopt where it was refused.
struct ReadAnswer {
    std::vector<std::optional<std::string>> files;
};
ReadAnswer decode_read_answer(std::string_view bytes);

} // namespace tovrin::test

/*
 * Runs folder_pick against a fake dialog that a test answers by hand, and checks that one dialog
 * is open at a time and what gets registered. A pick is started without waiting, the test polls
 * until the dialog appears, answers it, and only then takes the result from the promise. Taking
 * the result of an open pick before answering would block forever.
 */
#include "app_fixture.hpp"
#include "folder/commands.hpp"

#include <chrono>
#include <gtest/gtest.h>

using namespace tovrin;
using namespace tovrin::folder;
using namespace tovrin::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
// The future can be taken from the promise only once, so callers that need it twice keep the
// future itself.
std::shared_ptr<std::promise<commands::Outcome>> pick(App& app) {
    return app.start(commands::Invocation{"folder_pick", app.args(), {}});
}
void wait_for_dialog(App& app, size_t n) {
    // Polls for at least 5 seconds before giving up, since the dialog opens asynchronously.
    for (int i = 0; i < 5000 && app.dialog.open_count() < n; ++i)
        std::this_thread::sleep_for(1ms);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(app.dialog.open_count(), n);
}
} // namespace

TEST(FolderPick, OneDialogAtATimeSameIdForSameFolder) {
    TempDir dir;
    fs::create_directories(dir / "real" / "proj");
    fs::create_directory_symlink(dir / "real" / "proj", dir / "link");
    App app(dir / "folders.json");
    auto first = pick(app);
    wait_for_dialog(app, 1);
    EXPECT_EQ(app.dialog.last_title, "Папка проекта для агента Tovrin");
    // While a dialog is open, a further pick answers null and opens nothing.
    EXPECT_EQ(pick(app)->get_future().get()->data, "null");
    EXPECT_EQ(app.dialog.open_count(), 1u);
    app.dialog.answer(std::optional<fs::path>(dir / "link"));
    auto a = json::parse(first->get_future().get()->data);
    // Name and path come from the link's target, not from the link, which is why picking the real
    // folder later gives the same id.
    EXPECT_EQ(a["name"], "proj");
    EXPECT_EQ(app.folders.folder_path(a["id"]).value(), (dir / "real" / "proj").string());

    auto again = pick(app);
    // open_count covers dialogs open now, so after the first answer it is 1 again, not 2.
    wait_for_dialog(app, 1);
    app.dialog.answer(std::optional<fs::path>(dir / "real" / "proj"));
    auto b = again->get_future().get();
    EXPECT_EQ(b->data.rfind("{\"id\":", 0), 0u);
    EXPECT_EQ(json::parse(b->data)["id"], a["id"]);
}

// Picks that come together (one batch from the page) are taken in the page's order: the
// first opens the dialog and the second answers null at once.
TEST(FolderPick, OfTwoPicksTogetherTheFirstOpensTheDialog) {
    TempDir dir;
    App app(dir / "folders.json");
    // Repeated because a wrong order would depend on thread timing and might not show in one
    // round.
    for (int round = 0; round < 50; ++round) {
        auto first = pick(app)->get_future();
        auto second = pick(app)->get_future();
        ASSERT_EQ(second.wait_for(5s), std::future_status::ready) << round;
        EXPECT_EQ(second.get()->data, "null") << round;
        wait_for_dialog(app, 1);
        EXPECT_EQ(first.wait_for(0ms), std::future_status::timeout) << round;
        // Cancelling ends the first pick, so the next round starts with no dialog open.
        app.dialog.answer(std::optional<fs::path>{});
        EXPECT_EQ(first.get()->data, "null") << round;
    }
}

TEST(FolderPick, CancelAndFailureRegisterNothing) {
    TempDir dir;
    App app(dir / "folders.json");
    auto cancelled = pick(app);
    wait_for_dialog(app, 1);
    app.dialog.answer(std::optional<fs::path>{});
    EXPECT_EQ(cancelled->get_future().get()->data, "null");
    // A cancelled pick must not even create the registry file.
    EXPECT_FALSE(fs::exists(dir / "folders.json"));

    auto gone = pick(app);
    wait_for_dialog(app, 1);
    app.dialog.answer(std::optional<fs::path>(dir / "missing"));
    EXPECT_EQ(gone->get_future().get().error(), "No such file or directory (os error 2)");
    // If the flag stayed set after a failure, each later pick would answer null without a dialog.
    EXPECT_FALSE(app.folders.picking.load());
    EXPECT_EQ(pick(app)->get_future().wait_for(0ms),
              std::future_status::timeout); // a new dialog opens
}

TEST(FolderPick, RootIsNamedProject) {
    // The root directory has no last component to take a name from, so a fixed one is used.
    EXPECT_EQ(display_name("/"), "project");
    EXPECT_EQ(display_name("/home/u/Проект"), "Проект");
}

TEST(FolderPick, WrongKeyLeavesPickingAlone) {
    App app;
    EXPECT_EQ(app.invoke("folder_pick", json{{"key", "x"}}).error(), "forbidden");
    // The key is checked before the flag is taken, so a forbidden call cannot hold up a real pick.
    EXPECT_FALSE(app.folders.picking.load());
    EXPECT_EQ(app.dialog.open_count(), 0u);
}

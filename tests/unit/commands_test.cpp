/*
 * Sends commands through the app's table, as JSON arguments with invoke or as a raw body with
 * headers with invoke_raw, and compares the answer or the exact error text. A call has its
 * arguments decoded first, then its key compared, and only then does the command act, so the error
 * tells how far it got. folder_write takes its key from the x-key header instead of the arguments.
 * Successful answers are JSON text, which is why an expected string carries its own quotes, as in
 * "\"denied\"".
 */
#include "app/command_rows.hpp"
#include "app_fixture.hpp"
#include "commands/key_check.hpp"
#include "commands/table.hpp"

#include <gtest/gtest.h>

using namespace tovrin;
using namespace tovrin::commands;
using tovrin::test::App;
using tovrin::test::TempDir;

// Fifteen different names are found and the table has fifteen rows, so there is no room for a
// further row or a second one of the same name. A new command needs its name in the list and a
// higher count.
TEST(Commands, TableHoldsAllFifteen) {
    const char* names[] = {"folder_pick",       "folder_check",     "folder_forget",
                           "folder_read",       "folder_walk",      "folder_write",
                           "folder_remove",     "agent_start",      "agent_call",
                           "agent_stop",        "agent_workdir",    "agent_awake",
                           "agent_clips_start", "agent_clips_call", "agent_clips_stop"};
    for (const char* n : names)
        EXPECT_NE(find_command(app::command_rows(), n), nullptr) << n;
    EXPECT_EQ(app::command_rows().size(), 15u);
}

TEST(Commands, KeyRule) {
    App app;
    const std::string key = app.folders.key();
    std::string last = key, first = key, upper = key;
    // The changed character is still a hex digit and the length stays the same, so only a
    // comparison that reaches the last character can tell this key from the right one.
    last.back() = last.back() == '0' ? '1' : '0';
    first.front() = first.front() == '0' ? '1' : '0';
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(c));
    // A key that happens to hold digits only is equal to its upper-case form and would rightly be
    // accepted, so that check is made only when a letter changed.
    bool has_letter = upper != key;
    struct Case {
        std::string name, key;
        bool ok;
    } cases[] = {
        {"exact", key, true},
        {"prefix", key.substr(0, 31), false},
        {"one more", key + "0", false},
        {"last changed", last, false},
        {"first changed", first, false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        // No folder is registered as "x", so a call that gets past the key answers "denied" as
        // data, while a wrong key gives the error "forbidden". The two outcomes cannot be
        // confused.
        auto r = app.invoke("folder_check", json{{"key", c.key}, {"id", "x"}});
        if (c.ok) {
            EXPECT_EQ(r.value().data, "\"denied\"") << c.name;
        } else {
            EXPECT_EQ(r.error(), "forbidden") << c.name;
        }
    }
    if (has_letter) {
        EXPECT_EQ(app.invoke("folder_check", json{{"key", upper}, {"id", "x"}}).error(),
                  "forbidden");
    }
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(key.size(), 32u);
}

// The shorter inputs matter: a loop that compared only as many characters as were given would
// accept "ab", and even "", against "abc".
TEST(Commands, KeyComparison) {
    EXPECT_TRUE(key_matches("abc", "abc"));
    EXPECT_FALSE(key_matches("abd", "abc"));
    EXPECT_FALSE(key_matches("ab", "abc"));
    EXPECT_FALSE(key_matches("", "abc"));
}

// The keys are wrong or absent throughout, so a key check made first would answer "forbidden" in
// place of the argument's own error.
TEST(Commands, ArgumentErrorsComeBeforeTheKey) {
    App app;
    struct Case {
        const char* command;
        json args;
        const char* expect;
    } cases[] = {
        {"folder_check", json{{"id", "x"}}, "command folder_check: missing argument key"},
        {"folder_check", json{{"key", "bad"}}, "command folder_check: missing argument id"},
        {"folder_check", json{{"key", "bad"}, {"id", 5}},
         "command folder_check: argument id must be a string"},
        {"folder_read", json{{"key", "bad"}, {"id", "x"}, {"paths", json::array({1})}},
         "command folder_read: argument paths must be a list of strings"},
        {"folder_walk", json{{"key", "bad"}, {"id", "x"}, {"ignore", json::array()}},
         "command folder_walk: missing argument secretDirs"},
        {"agent_awake", json{{"key", "bad"}, {"on", "yes"}},
         "command agent_awake: argument on must be a boolean"},
        {"agent_call", json{{"key", "bad"}, {"id", "x"}},
         "command agent_call: missing argument req"},
        {"agent_clips_start", json{{"key", "bad"}, {"id", 3}},
         "command agent_clips_start: argument id must be a string or null"},
        {"folder_check", json::array(), "command folder_check: arguments must be a JSON object"},
    };
    // Texts are compared whole, so they pin the command's name, the argument's name and the
    // expected type.
    for (const auto& c : cases)
        EXPECT_EQ(app.invoke(c.command, c.args).error(), c.expect) << c.command;
    // Optional id: absent or null decodes; then the key decides.
    EXPECT_EQ(app.invoke("agent_clips_start", json{{"key", "bad"}}).error(), "forbidden");
    EXPECT_EQ(app.invoke("agent_clips_start", json{{"key", "bad"}, {"id", nullptr}}).error(),
              "forbidden");
}

TEST(Commands, UnknownCommandRefused) {
    App app;
    EXPECT_EQ(app.invoke("folder_format", app.args()).error(), "unknown command folder_format");
}

TEST(Commands, FolderWriteKeyTravelsOnlyInHeader) {
    App app;
    auto key = app.folders.key();
    EXPECT_EQ(app.invoke_raw("folder_write", "x", {}).error(), "forbidden");
    // A right key among the JSON arguments does not count for this command.
    EXPECT_EQ(app.invoke("folder_write", app.args({{"id", "x"}})).error(), "forbidden");
    // One control byte after the right key is enough to refuse it; the header is not trimmed to
    // fit.
    EXPECT_EQ(app.invoke_raw("folder_write", "x", {{"x-key", key + "\x01"}}).error(), "forbidden");
    // With the key accepted the next complaint is the missing id, which shows that the header was
    // read.
    EXPECT_EQ(app.invoke_raw("folder_write", "x", {{"x-key", key}}).error(), "no id");
    // This call has no id header either, yet the body is what it is refused for: the kind of body
    // is checked before the id.
    EXPECT_EQ(app.invoke(Invocation{"folder_write", app.args(), {{"x-key", key}}}).error(),
              "raw body expected");
}

TEST(Commands, CheckAndForget) {
    TempDir dir;
    App app(dir / "folders.json");
    std::filesystem::create_directory(dir / "proj");
    auto id = app.register_dir(dir / "proj");
    EXPECT_EQ(app.invoke("folder_check", app.args({{"id", id}}))->data, "\"granted\"");
    EXPECT_EQ(app.invoke("folder_check", app.args({{"id", "nope"}}))->data, "\"denied\"");
    // The id is still registered, but a folder gone from the disk is no longer granted.
    std::filesystem::remove(dir / "proj");
    EXPECT_EQ(app.invoke("folder_check", app.args({{"id", id}}))->data, "\"denied\"");

    auto before = test::read_text(dir / "folders.json");
    // Equal text alone would not show a rewrite with the same content, so the time of the last
    // write is compared as well.
    auto st_before = std::filesystem::last_write_time(dir / "folders.json");
    EXPECT_EQ(app.invoke("folder_forget", app.args({{"id", "nope"}}))->data, "null");
    EXPECT_EQ(std::filesystem::last_write_time(dir / "folders.json"), st_before);
    EXPECT_EQ(test::read_text(dir / "folders.json"), before);
    EXPECT_EQ(app.invoke("folder_forget", app.args({{"id", id}}))->data, "null");
    // Forgetting the last folder leaves an empty object in the file and does not delete the file.
    EXPECT_EQ(test::read_text(dir / "folders.json"), "{}");
    EXPECT_EQ(app.invoke("folder_forget", json{{"key", "x"}, {"id", id}}).error(), "forbidden");
}

TEST(Commands, DeeplyNestedRequestIsRefusedBeforeItIsCopied) {
    App app;
    // Depth 1 is {} and depth 3 is [[{}]]. The value is built from the inside out by moves in a
    // loop, so 100000 levels need neither recursion nor a copy at every step.
    auto nested = [](int depth) {
        json v = json::object();
        for (int i = 1; i < depth; ++i) {
            json outer = json::array();
            outer.push_back(std::move(v));
            v = std::move(outer);
        }
        return v;
    };
    // 512 levels is the deepest request let through, and it then fails only because no agent runs
    // under "x"; 513 is refused for its depth. At 100000 levels a recursive copy could exhaust the
    // stack.
    struct Case {
        const char* command;
        int depth;
        std::string error;
    } cases[] = {
        {"agent_call", 512, "agent not started"},
        {"agent_call", 513, "command agent_call: argument req is nested too deeply"},
        {"agent_call", 100000, "command agent_call: argument req is nested too deeply"},
        {"agent_clips_call", 100000, "command agent_clips_call: argument req is nested too deeply"},
    };
    for (auto& c : cases) {
        json args = app.args({{"id", "x"}});
        args["req"] = nested(c.depth);
        EXPECT_EQ(app.invoke(c.command, std::move(args)).error(), c.error)
            << c.command << " " << c.depth;
    }
}

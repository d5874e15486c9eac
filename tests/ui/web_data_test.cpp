/*
 * Checks the move of the web data folder from its old place to the new one, with a small directory
 * tree built afresh for each case.
 */
#include "page/web_data.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>

using namespace tovrin;
namespace fs = std::filesystem;

// The old folder moves only into a place that is still free, and only when it is a folder.
TEST(WebData, CarriesTheOldFolderOverOnce) {
    struct Case {
        const char* name;
        const char* old_kind; // "folder", "file" or nullptr
        bool new_exists;
        bool moved;
    } cases[] = {
        {"old folder, no new one", "folder", false, true},
        {"old folder and a new one", "folder", true, false},
        {"old name is a file", "file", false, false},
        {"nothing old", nullptr, false, false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        // The target lies two levels down, and in the first case its parent does not exist yet, so
        // the move has to create it.
        const fs::path from = dir / "tovrin", to = dir / "ru.tovrin.app" / "web";
        if (c.old_kind && std::string(c.old_kind) == "folder")
            test::write_text(from / "localstorage" / "site", "kept");
        else if (c.old_kind)
            test::write_text(from, "a file");
        if (c.new_exists)
            test::write_text(to / "localstorage" / "site", "new");
        // Called whether or not there is anything to move; with nothing old it leaves the new
        // place absent too.
        page::carry_over_folder(from, to);
        if (c.moved) {
            EXPECT_EQ(test::read_text(to / "localstorage" / "site"), "kept") << c.name;
            EXPECT_FALSE(fs::exists(from)) << c.name;
        } else {
            // When nothing moves, both places keep their state, and an existing new folder keeps
            // its own content.
            EXPECT_EQ(fs::exists(from), c.old_kind != nullptr) << c.name;
            EXPECT_EQ(fs::exists(to), c.new_exists) << c.name;
            if (c.new_exists) {
                EXPECT_EQ(test::read_text(to / "localstorage" / "site"), "new") << c.name;
            }
        }
    }
}

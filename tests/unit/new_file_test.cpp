// Page downloads rely on these to never replace a file of the user's.
#include "platform/new_file.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

using namespace tovrin;
using tovrin::test::read_text;
using tovrin::test::TempDir;
using tovrin::test::write_text;

TEST(NewFile, CreatesOnlyWhereNothingIs) {
    TempDir dir;
    EXPECT_EQ(platform::create_new_file(dir / "a.part"), true);
    // Content of its own shows, when read back, that the refused second call neither emptied nor
    // replaced the file.
    write_text(dir / "a.part", "mine");
    EXPECT_EQ(platform::create_new_file(dir / "a.part"), false);
    EXPECT_EQ(read_text(dir / "a.part"), "mine");
    // A missing parent directory makes the call fail; it is not created on the way.
    EXPECT_FALSE(platform::create_new_file(dir / "missing" / "a.part"));
}

TEST(NewFile, RenameNeverReplaces) {
    TempDir dir;
    write_text(dir / "new.part", "new");
    write_text(dir / "old.txt", "old");
    // A refusal has to leave both sides alone, so target and source are both read back.
    EXPECT_EQ(platform::rename_no_replace(dir / "new.part", dir / "old.txt"), false);
    EXPECT_EQ(read_text(dir / "old.txt"), "old");
    EXPECT_EQ(read_text(dir / "new.part"), "new");
    EXPECT_EQ(platform::rename_no_replace(dir / "new.part", dir / "new.txt"), true);
    EXPECT_EQ(read_text(dir / "new.txt"), "new");
    EXPECT_FALSE(platform::rename_no_replace(dir / "gone.part", dir / "x.txt"));
}

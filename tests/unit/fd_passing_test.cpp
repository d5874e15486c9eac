// The extension's side of the descriptors a message carries, run here because a sanitizer
// build cannot load into WebKit's web process: what the window appends is what the page's
// side takes out, in place, and a list that does not hold what it claims is refused.
#include "temp_dir.hpp"
#include "webext/fd_passing.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

using namespace tovrin;
using namespace tovrin::webext;
using tovrin::test::TempDir;

namespace {

struct FdList {
    GUnixFDList* fds = g_unix_fd_list_new();
    ~FdList() { g_object_unref(fds); }
};

struct Spans {
    GVariant* value;
    explicit Spans(GVariant* floating) : value(g_variant_ref_sink(floating)) {}
    ~Spans() { g_variant_unref(value); }
};

// "head" + a file "one" + "mid" + a file "two", as the window sends a read answer.
platform::MemoryAndFiles answer(const TempDir& dir) {
    platform::MemoryAndFiles out{*platform::SharedMemory::create(), {}};
    EXPECT_TRUE(out.memory.append("headmid"));
    EXPECT_TRUE(out.memory.seal());
    test::write_text(dir / "one", "one");
    test::write_text(dir / "two", "two");
    out.files.push_back(
        {platform::UniqueFd(::open((dir / "one").c_str(), O_RDONLY | O_CLOEXEC)), 4, 3});
    out.files.push_back(
        {platform::UniqueFd(::open((dir / "two").c_str(), O_RDONLY | O_CLOEXEC)), 10, 3});
    return out;
}

} // namespace

TEST(FdPassing, MemoryAndFilesArriveInPlace) {
    TempDir dir;
    FdList list;
    // A descriptor ahead of ours: the index, not the position, finds the memory.
    auto body = platform::SharedMemory::copy_of("a raw body");
    ASSERT_TRUE(body);
    ASSERT_EQ(append_to(list.fds, *body), 0);

    const platform::MemoryAndFiles sent = answer(dir);
    auto index = append_to(list.fds, sent);
    ASSERT_TRUE(index);
    EXPECT_EQ(*index, 1);
    Spans spans(spans_of(&sent));

    auto got = memory_and_files_in(list.fds, *index, spans.value);
    ASSERT_TRUE(got) << got.error();
    std::string whole(got->size(), '\0');
    ASSERT_TRUE(got->copy_to(whole.data(), false));
    EXPECT_EQ(whole, "headonemidtwo");

    auto first = shared_memory_in(list.fds, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->view(), "a raw body");
    Spans none(spans_of(nullptr));
    EXPECT_EQ(g_variant_n_children(none.value), 0u);
}

TEST(FdPassing, ListsThatDoNotHoldWhatTheyClaimAreRefused) {
    TempDir dir;
    FdList list;
    const platform::MemoryAndFiles sent = answer(dir);
    ASSERT_EQ(append_to(list.fds, sent), 0);
    auto body = platform::SharedMemory::copy_of("body");
    ASSERT_TRUE(body);
    ASSERT_EQ(append_to(list.fds, *body), 3);
    platform::UniqueFd unsealed(::memfd_create("t", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    ASSERT_EQ(g_unix_fd_list_append(list.fds, unsealed.get(), nullptr), 4);

    Spans two(spans_of(&sent));
    const struct {
        const char* name;
        int index;
        const char* error;
    } cases[] = {
        {"before the list", -1, "bytes missing"},
        {"past the list", 5, "bytes missing"},
        {"unsealed memory", 4, "shared memory is not sealed"},
        {"a file where the memory goes", 1, "shared memory is not sealed"},
        {"fewer files than spans", 3, "files missing"},
    };
    for (const auto& c : cases) {
        auto got = memory_and_files_in(list.fds, c.index, two.value);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.error) << c.name;
    }
    EXPECT_FALSE(shared_memory_in(nullptr, 0));
}

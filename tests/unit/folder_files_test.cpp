/*
 * Drives folder_read, folder_write, folder_remove and folder_walk against a real temporary
 * directory and compares both the answers and the state left on disk with exact expectations. A
 * fixture registers one directory with the App and keeps its id, and its helpers put that id and
 * the key into each invocation, so that test bodies deal mostly in relative paths. A read answers
 * with one binary block holding a record per asked path, and large files may travel in it as open
 * descriptors. Such an answer is joined into one string before it is compared. One test calls
 * walk_folder directly, without the command layer.
 */
#include "app_fixture.hpp"
#include "folder/read.hpp"
#include "folder/walk.hpp"

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tovrin;
using namespace tovrin::folder;
using tovrin::test::App;
using tovrin::test::decode_read_answer;
using tovrin::test::read_text;
using tovrin::test::TempDir;
using tovrin::test::write_text;
namespace fs = std::filesystem;

namespace {

class FolderFiles : public ::testing::Test {
protected:
    // Declaration order matters: root and app are both initialised from dir, and on destruction
    // app goes first, while its directory still exists.
    TempDir dir;
    fs::path root = dir / "proj";
    App app{dir / "folders.json"};
    std::string id;
    void SetUp() override {
        fs::create_directory(root);
        id = app.register_dir(root);
    }
    // With `pass_files` the answer may come as memory and files, as the page channel takes it.
    commands::Outcome read(std::vector<std::string> paths, bool pass_files = false) {
        commands::Invocation inv{"folder_read", app.args({{"id", id}, {"paths", paths}}), {}};
        inv.files_may_pass = pass_files;
        return app.invoke(std::move(inv));
    }
    // The body is sent raw, so key, id and path travel as headers. The path is percent-decoded on
    // the other side, so a test passes it already encoded.
    commands::Outcome write(const std::string& xpath, std::string body) {
        return app.invoke_raw("folder_write", std::move(body),
                              {{"x-key", app.folders.key()}, {"x-id", id}, {"x-path", xpath}});
    }
    commands::Outcome remove(const std::string& path) {
        return app.invoke("folder_remove", app.args({{"id", id}, {"path", path}}));
    }
    // Takes value() without looking at the outcome, so it suits only walks that should succeed;
    // tests of walk errors invoke the command themselves.
    json walk(std::vector<std::string> ignore = {}, std::vector<std::string> secret = {}) {
        auto r = app.invoke("folder_walk",
                            app.args({{"id", id}, {"ignore", ignore}, {"secretDirs", secret}}));
        return json::parse(r.value().data);
    }
};

// The whole answer, put together as the page does when files come open.
std::string whole(const platform::Bytes& bytes) {
    // A null pointer here means that the answer is plain bytes, which can be viewed directly.
    const platform::MemoryAndFiles* m = bytes.memory_and_files();
    if (!m)
        return std::string(bytes.view());
    // size() covers the memory and the files together, so copy_to has room for both.
    std::string out(m->size(), '\0');
    auto copied = m->copy_to(out.data());
    // A failed copy becomes ordinary text, which lets a test compare the failure the same way as
    // the content.
    return copied ? out : "error: " + copied.error();
}

} // namespace

TEST_F(FolderFiles, ReadBatchWithRefusals) {
    write_text(root / "a.txt", "alpha");
    write_text(root / ".env", "SECRET=1");
    // The length is given because the text starts with a NUL; built from the bare literal, the
    // string would be empty.
    write_text(root / "sub/b.bin", std::string("\0\1\2", 3));
    write_text(root / "empty", "");
    write_text(root / ".git/config", "[core]");
    write_text(root / ".ssh/known_hosts", "h");
    write_text(root / "secrets", "s");
    write_text(root / ".env.example", "A=");
    fs::create_symlink(root / "a.txt", root / "link.txt");
    fs::create_directory_symlink(root / "sub", root / "linkdir");
    fs::create_directory(root / "d");
    ::mkfifo((root / "fifo").c_str(), 0600);

    // No paths is a valid request: the answer is the bare 4-byte header with no records after it.
    EXPECT_EQ(read({})->bytes.view(), std::string(4, '\0'));
    // One refused path must not fail the batch; it only leaves its own slot empty. The fifo has no
    // writer, so a plain blocking open for reading would hang here instead of refusing.
    auto r = read({"a.txt", ".env", "sub/b.bin", "empty", ".git/config", ".ssh/known_hosts",
                   "secrets", ".env.example", "link.txt", "linkdir/b.bin", "d", "missing",
                   "a.txt/x", "../proj/a.txt", "fifo", "CON"});
    ASSERT_TRUE(r && r->binary);
    auto a = decode_read_answer(r->bytes.view());
    // Slots follow the order of the paths above. An empty file gives "" and a refusal gives
    // nullopt, so the two stay distinct. Reading .git/config is allowed, although writing to it is
    // blocked.
    std::vector<std::optional<std::string>> want = {
        "alpha",      std::nullopt, std::string("\0\1\2", 3),
        "",           "[core]",     std::nullopt,
        std::nullopt, "A=",         std::nullopt,
        std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt,
        std::nullopt};
    EXPECT_EQ(a.files, want);
}

TEST_F(FolderFiles, ReadLimits) {
    {
        // The limit is inclusive: a file of exactly READ_FILE_LIMIT bytes is read, and one more
        // byte gets it refused.
        std::string big(READ_FILE_LIMIT, 'x');
        write_text(root / "exact", big);
        big.push_back('y');
        write_text(root / "over", big);
    }
    write_text(root / "ten", std::string(10 << 20, 't'));
    write_text(root / "small", "s");
    // Both ways of answering must apply the same limits, so passing files open cannot be used to
    // exceed them.
    for (bool pass_files : {false, true}) {
        SCOPED_TRACE(pass_files ? "files passed open" : "files copied");
        auto a = decode_read_answer(whole(read({"exact", "over", "small"}, pass_files)->bytes));
        ASSERT_TRUE(a.files[0]);
        EXPECT_EQ(a.files[0]->size(), READ_FILE_LIMIT);
        EXPECT_FALSE(a.files[1]);
        // Total: 50 MiB + 10 MiB is under 64 MiB, so a third file is still read and
        // carries the total past the limit; after that, everything is refused.
        auto b =
            decode_read_answer(whole(read({"exact", "ten", "ten", "small"}, pass_files)->bytes));
        EXPECT_TRUE(b.files[0] && b.files[1] && b.files[2]);
        // The total stands at 70 MiB by now, so even a one-byte file is refused.
        EXPECT_FALSE(b.files[3]);
    }
}

TEST_F(FolderFiles, OneCopyReadPassesLargeFilesOpen) {
    // The sizes sit on both sides of the threshold: a file of PASS_FILE_FROM bytes is passed open,
    // and one a byte shorter is copied into memory.
    const std::string big1(PASS_FILE_FROM, '1'), below(PASS_FILE_FROM - 1, 'b'), big2(1 << 20, '2');
    write_text(root / "small", "0123456789");
    write_text(root / "big1", big1);
    write_text(root / "below", below);
    // Large enough to be passed open, but refused by name, so it must not show up among the files.
    write_text(root / ".env", big1);
    write_text(root / "empty", "");
    write_text(root / "sub/big2", big2);
    fs::create_directory(root / "dir");
    const std::vector<std::string> paths = {"small", "big1", "below",   ".env",
                                            "empty", "dir",  "sub/big2"};

    auto copied = read(paths, false);
    auto passed = read(paths, true);
    ASSERT_TRUE(copied && passed);
    EXPECT_FALSE(copied->bytes.memory_and_files()) << "only the page channel takes files";
    const platform::MemoryAndFiles* m = passed->bytes.memory_and_files();
    ASSERT_TRUE(m);
    EXPECT_EQ(whole(passed->bytes), whole(copied->bytes));
    EXPECT_EQ(passed->bytes.size(), copied->bytes.size());

    // The header is 4 bytes plus 8 for each path, refused ones included. Seven paths make 60
    // bytes.
    const size_t header = 4 + 8 * paths.size();
    // Memory holds the header and the two short files; the empty file and the refusals add nothing
    // to it.
    EXPECT_EQ(m->memory.size(), header + 10 + below.size());
    ASSERT_EQ(m->files.size(), 2u);
    // The position counts from the start of the whole answer, not of the memory part: 60 for the
    // header and 10 for small put big1 at 70.
    EXPECT_EQ(m->files[0].at, header + 10);
    EXPECT_EQ(m->files[0].length, big1.size());
    // For the same reason the second position includes the length of big1, although those bytes
    // are not in memory.
    EXPECT_EQ(m->files[1].at, header + 10 + big1.size() + below.size());
    EXPECT_EQ(m->files[1].length, big2.size());
    // The receiver reads from these descriptors, so they must be regular files opened for reading
    // only. An O_PATH descriptor would pass fstat but could not be read.
    for (const platform::FileSpan& f : m->files) {
        struct stat st {};
        ASSERT_EQ(::fstat(f.fd.get(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        const int flags = ::fcntl(f.fd.get(), F_GETFL);
        EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
        EXPECT_FALSE(flags & O_PATH);
    }
}

TEST_F(FolderFiles, OneCopyReadOfAFileThatChangesAfterTheCheck) {
    // Each change happens after the read has answered and before the passed files are copied out.
    // length_after is what a fresh read must then find.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        size_t length_after;
    };
    // Well above the threshold, so that log is passed open and its content is not yet taken when
    // it changes.
    const size_t size = 2 * PASS_FILE_FROM;
    const std::vector<Case> cases = {
        {"grows", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "more"; }, size + 4},
        {"shrinks", [](const fs::path& p) { fs::resize_file(p, 10); }, 10},
        {"is emptied", [](const fs::path& p) { fs::resize_file(p, 0); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because the case before has altered it.
        write_text(root / "log", std::string(size, 'l'));
        write_text(root / "after", std::string(PASS_FILE_FROM, 'a'));
        auto passed = read({"log", "after"}, true);
        ASSERT_TRUE(passed && passed->bytes.memory_and_files());
        c.change(root / "log");
        // Growth counts as a change just as shrinking does, even though all the promised bytes
        // could still be read.
        EXPECT_EQ(whole(passed->bytes), "error: " + std::string(platform::file_changed));
        // What the page then asks for: the same read with the files copied here, its
        // records the bytes actually read.
        auto again = decode_read_answer(whole(read({"log", "after"}, false)->bytes));
        ASSERT_EQ(again.files.size(), 2u);
        ASSERT_TRUE(again.files[0] && again.files[1]);
        // The copying read takes the length as it is now: 4 bytes more, 10, or 0. The record
        // behind it must still decode whole, which shows that the header agrees with the bytes.
        EXPECT_EQ(again.files[0]->size(), c.length_after);
        EXPECT_EQ(*again.files[1], std::string(PASS_FILE_FROM, 'a'));
    }
}

TEST_F(FolderFiles, OneCopyReadPassesAtMostSoManyFiles) {
    std::vector<std::string> paths;
    // Six files more than may be passed open, all of them large enough for it.
    for (size_t i = 0; i < PASS_FILES_MAX + 6; ++i) {
        paths.push_back("f" + std::to_string(i));
        // Neighbouring files get different letters, so records in the wrong order would show in
        // the comparison.
        write_text(root / paths.back(),
                   std::string(PASS_FILE_FROM, static_cast<char>('a' + i % 26)));
    }
    auto passed = read(paths, true);
    ASSERT_TRUE(passed && passed->bytes.memory_and_files());
    // The six files left over are copied into memory instead of being refused, as the equal
    // answers below prove.
    EXPECT_EQ(passed->bytes.memory_and_files()->files.size(), PASS_FILES_MAX);
    EXPECT_EQ(whole(passed->bytes), whole(read(paths, false)->bytes));
}

TEST_F(FolderFiles, CommandErrors) {
    // An unknown id fails the whole command, unlike a bad path, which only empties its own record.
    EXPECT_EQ(app.invoke("folder_read", app.args({{"id", "zz"}, {"paths", json::array()}})).error(),
              "unknown folder");
    // The id stays registered after its directory is gone, so the error is "missing" and not
    // "unknown folder".
    fs::remove(root);
    EXPECT_EQ(read({"a"}).error(), "missing");
    EXPECT_EQ(
        app.invoke("folder_walk",
                   app.args({{"id", id}, {"ignore", json::array()}, {"secretDirs", json::array()}}))
            .error(),
        "missing");
}

TEST_F(FolderFiles, WalkOrderFiltersAndShape) {
    write_text(root / "top.txt", "12345");
    write_text(root / "a/one.txt", "1");
    write_text(root / "a/deep/two.txt", "22");
    write_text(root / "b/three.txt", "333");
    write_text(root / "node_modules/x.js", "x");
    write_text(root / "c/node_modules", "file named like an ignored dir");
    write_text(root / ".ssh/id", "k");
    write_text(root / "c/.ssh/id", "k");
    write_text(root / "d/.ssh", "a file named .ssh is listed");
    fs::create_directory(root / "empty");
    fs::create_symlink(root / "top.txt", root / "link.txt");
    fs::create_directory_symlink(root / "a", root / "linkdir");

    auto w = walk({"node_modules"}, {".ssh"});
    // Counts the skipped directories .ssh and c/.ssh; the file d/.ssh is not one of them.
    EXPECT_EQ(w["secrets"], 2);
    EXPECT_EQ(w["more"], false);
    std::vector<std::string> paths;
    for (auto& f : w["files"])
        paths.push_back(f["path"]);
    std::sort(paths.begin(), paths.end());
    // The two name lists work differently: an ignored name hides files as well, so c/node_modules
    // is absent, while a secret name hides only directories, so d/.ssh is listed. Links and empty
    // directories leave no entry.
    EXPECT_EQ(paths, (std::vector<std::string>{"a/deep/two.txt", "a/one.txt", "b/three.txt",
                                               "d/.ssh", "top.txt"}));
    // Member order of the text itself.
    auto r = app.invoke(
        "folder_walk",
        app.args({{"id", id}, {"ignore", json::array()}, {"secretDirs", json::array()}}));
    // Looking for the text from position 0 backwards makes this a test of the prefix. Parsed JSON
    // would not show the order.
    EXPECT_EQ(r->data.rfind("{\"files\":[{\"path\":", 0), 0u) << r->data;
    EXPECT_NE(r->data.find("\"size\":"), std::string::npos);
    // With no secret names given, nothing is counted, and the .ssh directories are walked like
    // others.
    EXPECT_NE(r->data.find("],\"secrets\":0,\"more\":false}"), std::string::npos);

    // Files of a directory come before any directory found while listing it, and a
    // directory's files come together.
    auto pos = [&](const std::string& p) {
        for (size_t i = 0; i < w["files"].size(); ++i)
            if (w["files"][i]["path"] == p)
                return i;
        // Larger than any index in this small tree, so a path that is absent fails the check for
        // position 0.
        return size_t(999);
    };
    // The only listed file directly in the root, so it has to come before everything found in
    // subdirectories.
    EXPECT_EQ(pos("top.txt"), 0u);
    EXPECT_LT(pos("a/one.txt"), pos("a/deep/two.txt"));
    for (auto& f : w["files"])
        if (f["path"] == "top.txt") {
            EXPECT_EQ(f["size"], 5);
            // mtime is in milliseconds; a time in seconds for a file made just now would be far
            // below this bound.
            EXPECT_GT(f["mtime"].get<uint64_t>(), 1600000000000ull);
        }
}

TEST_F(FolderFiles, WalkLastFoundDirectoryFirst) {
    // Listing order is the system's; the walk must follow it with a stack.
    for (auto d : {"p", "q", "r"})
        write_text(root / d / "f", "x");
    auto w = walk();
    std::vector<std::string> listing;
    // Reads the same unchanged directory as the walk did, so both see the system's order, whatever
    // it is.
    for (auto& e : fs::directory_iterator(root))
        listing.push_back(e.path().filename());
    // Directories are pushed as they are listed and popped from the end. A listing of r, p, q is
    // therefore walked as q, p, r.
    std::vector<std::string> expected(listing.rbegin(), listing.rend());
    std::vector<std::string> got;
    for (auto& f : w["files"])
        got.push_back(f["path"].get<std::string>().substr(0, 1));
    EXPECT_EQ(got, expected);
}

TEST_F(FolderFiles, WalkPre1970IsZero) {
    write_text(root / "old", "x");
    // Sets access and modification time to 1000 seconds before the epoch. The walk must give 0
    // here, neither a negative number nor one wrapped around to a huge value.
    struct timespec times[2] = {{-1000, 0}, {-1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / "old").c_str(), times, 0), 0);
    EXPECT_EQ(walk()["files"][0]["mtime"], 0);
}

TEST(FolderWalk, MoreAtExactLimit) {
    TempDir dir;
    // Ten directories of 10000 files make 100000, exactly the limit used when none is given.
    for (int d = 0; d < 10; ++d) {
        fs::create_directory(dir / std::to_string(d));
        for (int i = 0; i < 10000; ++i) {
            int fd = ::open((dir / std::to_string(d) / std::to_string(i)).c_str(),
                            O_CREAT | O_WRONLY, 0644);
            ::close(fd);
        }
    }
    auto w = json::parse(walk_folder(dir.path(), {}, {}));
    EXPECT_EQ(w["files"].size(), 100000u);
    // Reaching the limit is enough to set the flag, although nothing was left out. With room for
    // one more file, as below, it stays false.
    EXPECT_EQ(w["more"], true);
    auto small = json::parse(walk_folder(dir.path(), {}, {}, 100001));
    EXPECT_EQ(small["files"].size(), 100000u);
    EXPECT_EQ(small["more"], false);
}

TEST_F(FolderFiles, WriteCreatesReplacesAndRefuses) {
    // The folders a and b do not exist yet, so the write has to create them.
    EXPECT_EQ(write("a/b/c.txt", "hello")->data, "null");
    EXPECT_EQ(read_text(root / "a/b/c.txt"), "hello");
    EXPECT_EQ(write("a/b/c.txt", "")->data, "null");
    EXPECT_EQ(read_text(root / "a/b/c.txt"), "");
    // The temporary name used beside the target must be gone once the write has ended.
    EXPECT_FALSE(fs::exists(root / "a/b/.c.txt.tovrin-tmp"));
    // Decoding comes before the path is split, so an encoded slash separates folders like a plain
    // one.
    EXPECT_EQ(write("docs%2Fnotes%20v2.md", "n")->data, "null");
    EXPECT_TRUE(fs::exists(root / "docs/notes v2.md"));
    EXPECT_EQ(write("%D0%9F.txt", "p")->data, "null");
    EXPECT_TRUE(fs::exists(root / "\xD0\x9F.txt"));
    // A percent sign with nothing after it is accepted, while one followed by characters that are
    // not hex digits is refused below.
    EXPECT_EQ(write("100%", "x")->data, "null");
    // A plus stays a plus; it is not read as a space, as it would be in form data.
    EXPECT_EQ(write("a+b.txt", "x")->data, "null");
    EXPECT_TRUE(fs::exists(root / "a+b.txt"));

    fs::create_directories(root / "dir");
    write_text(root / "file", "f");
    fs::create_symlink(root / "file", root / "link");
    // Leads to the parent of the root, so a write that followed it would create evil.txt outside
    // the folder.
    fs::create_directory_symlink(dir.path(), root / "outer");
    // "%+A" is there because lenient number parsers accept a sign, which would let it through as
    // hex.
    struct Case {
        const char* xpath;
        const char* error;
    } cases[] = {
        {"dir", "is a dir"},           {"file/x.txt", "not a dir"}, {"link", "symlink"},
        {"outer/evil.txt", "symlink"}, {"%zz", "bad path"},         {"%+A", "bad path"},
        {"a/../b", "bad path"},        {".env", "blocked"},         {"run.bat", "blocked"},
        {".git/config", "blocked"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(write(c.xpath, "x").error(), c.error) << c.xpath;
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    EXPECT_EQ(app.invoke_raw("folder_write", "x", {{"x-key", app.folders.key()}, {"x-path", "a"}})
                  .error(),
              "no id");
    EXPECT_EQ(
        app.invoke_raw("folder_write", "x", {{"x-key", app.folders.key()}, {"x-id", id}}).error(),
        "no path");
    // A lone 0xD0 is not valid UTF-8, and such a header counts as absent.
    EXPECT_EQ(app.invoke_raw("folder_write", "x",
                             {{"x-key", app.folders.key()}, {"x-id", id}, {"x-path", "\xD0"}})
                  .error(),
              "no path");
    EXPECT_EQ(app.invoke_raw("folder_write", "x",
                             {{"x-key", app.folders.key()}, {"x-id", "nope"}, {"x-path", "a"}})
                  .error(),
              "unknown folder");
}

// Every command applies the name tables the way a case-folding file system reads names,
// here on one that does not fold: the other spellings are refused all the same.
TEST_F(FolderFiles, OtherSpellingsOfTableNamesAreRefusedByEveryCommand) {
    // The spellings differ from the table names by case, by a trailing dot, or by the short form
    // ending in ~1.
    write_text(root / ".SSH/known_hosts", "h");
    write_text(root / ".Docker/config.json", "{}");
    write_text(root / "SECRETS.", "s");
    write_text(root / "GIT~1/HEAD", "ref");
    write_text(root / "a/KUBE~1/config", "k");
    write_text(root / "Node_Modules/x.txt", "x");
    auto r = read(
        {".SSH/known_hosts", ".Docker/config.json", "SECRETS.", "a/KUBE~1/config", "GIT~1/HEAD"});
    ASSERT_TRUE(r && r->binary);
    // Reading refuses the four secret names but lets GIT~1/HEAD through, just as .git/config can
    // be read.
    std::vector<std::optional<std::string>> want = {std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt, "ref"};
    EXPECT_EQ(decode_read_answer(r->bytes.view()).files, want);
    // Writing and removing are stricter than reading: repository and package folders are blocked
    // too.
    for (const char* path : {".GIT/hooks/pre-commit", "GIT~1/HEAD", "Node_Modules/x.txt",
                             ".SSH/known_hosts", "x/.Docker./config.json"}) {
        EXPECT_EQ(write(path, "planted").error(), "blocked") << path;
        EXPECT_EQ(remove(path).error(), "blocked") << path;
    }
    // The refusal must come before any parent folder is created, so neither .GIT nor x may appear.
    EXPECT_FALSE(fs::exists(root / ".GIT"));
    EXPECT_FALSE(fs::exists(root / "x"));
    EXPECT_EQ(read_text(root / "GIT~1/HEAD"), "ref");
    EXPECT_EQ(read_text(root / "Node_Modules/x.txt"), "x");
    EXPECT_EQ(read_text(root / ".SSH/known_hosts"), "h");
}

// The page's bodies come in sealed shared memory and go to the file inside the kernel.
TEST_F(FolderFiles, WriteFromSharedMemoryKeepsEveryByte) {
    // Nothing, a single byte, and a size just over 1 MiB that does not end on a page boundary.
    for (const size_t size : {size_t{0}, size_t{1}, (size_t{1} << 20) + 3}) {
        std::string text(size, '\0');
        // i * 7 alone repeats every 256 bytes, which would make all 4096-byte blocks alike. Adding
        // i / 4096 shifts each block, so byte 0 is 0 and byte 4096 is 1, and a misplaced block is
        // noticed.
        for (size_t i = 0; i < size; ++i)
            text[i] = static_cast<char>(i * 7 + i / 4096);
        // Longer than the first two bodies, so a tail left over from the old content would show.
        write_text(root / "blob.bin", std::string(5000, 'o'));
        auto out = app.invoke(commands::Invocation{
            "folder_write",
            platform::Bytes(*platform::SharedMemory::copy_of(text)),
            {{"x-key", app.folders.key()}, {"x-id", id}, {"x-path", "blob.bin"}}});
        ASSERT_TRUE(out) << size << ": " << out.error();
        EXPECT_EQ(read_text(root / "blob.bin"), text) << size;
    }
}

TEST_F(FolderFiles, WriteKeepsTargetPermissions) {
    write_text(root / "run.sh", "old");
    // The executable bits are the point: a newly created file would not normally have them, so the
    // mode must be carried over from the old one.
    fs::permissions(root / "run.sh", fs::perms(0755));
    ASSERT_EQ(write("run.sh", "new")->data, "null");
    EXPECT_EQ(fs::status(root / "run.sh").permissions() & fs::perms::all, fs::perms(0755));
}

TEST_F(FolderFiles, RemoveAndTidyUp) {
    write_text(root / "a/b/c.txt", "x");
    write_text(root / "a/b/Thumbs.db", "junk");
    write_text(root / "a/.DS_Store", "junk");
    // Removing the last real file climbs upwards: b holds only Thumbs.db and a only .DS_Store, so
    // both folders go along with their junk.
    EXPECT_EQ(remove("a/b/c.txt")->data, "null");
    EXPECT_FALSE(fs::exists(root / "a"));
    EXPECT_TRUE(fs::exists(root));

    write_text(root / "k/keep.txt", "x");
    write_text(root / "k/gone.txt", "x");
    EXPECT_EQ(remove("k/gone.txt")->data, "null");
    // A remaining file that is not junk keeps its folder.
    EXPECT_TRUE(fs::exists(root / "k/keep.txt"));

    // The root is never removed, even when only junk is left in it.
    write_text(root / "Thumbs.db", "j");
    fs::remove_all(root / "k");
    write_text(root / "last.txt", "x");
    EXPECT_EQ(remove("last.txt")->data, "null");
    EXPECT_TRUE(fs::exists(root / "Thumbs.db"));

    fs::create_directory(root / "dir");
    write_text(root / "f", "x");
    fs::create_symlink(root / "f", root / "link");
    // A missing file in an existing folder is "not a file", while a missing folder on the way
    // gives "not a dir".
    struct Case {
        const char* path;
        const char* error;
    } cases[] = {{"missing", "not a file"}, {"dir", "not a file"},  {"link", "symlink"},
                 {".env", "blocked"},       {"x/y/z", "not a dir"}, {"", "bad path"}};
    for (const auto& c : cases)
        EXPECT_EQ(remove(c.path).error(), c.error) << c.path;
    // Refusing the link must also leave the file it points to in place.
    EXPECT_TRUE(fs::exists(root / "f"));
}

// The page's commands on a folder that lives on a case-insensitive file system (an exFAT
// image, as on a USB stick): names that reach the protected directories under another
// spelling are refused, and nothing on the image changes. run.sh mounts the image and
// passes its directory in TOVRIN_EXFAT_DIR.
#include "app_fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <map>

using namespace tovrin;
using tovrin::test::App;
using tovrin::test::decode_read_answer;
using tovrin::test::read_text;
using tovrin::test::TempDir;
using tovrin::test::tree_of;
using tovrin::test::write_text;
namespace fs = std::filesystem;

namespace {

// The error text, or what was answered instead of an error.
std::string error_of(const commands::Outcome& r) {
    return r ? "no error, answered " + (r->binary ? "bytes" : r->data) : r.error();
}

class ExfatFolder : public ::testing::Test {
protected:
    TempDir config;
    fs::path root;
    App app{config / "folders.json"};
    std::string id;

    void SetUp() override {
        const char* dir = std::getenv("TOVRIN_EXFAT_DIR");
        if (!dir)
            GTEST_SKIP() << "TOVRIN_EXFAT_DIR is not set: run through tests/exfat/run.sh";
        root = dir;
        write_text(root / ".git/config", "[core]\n\tbare = false\n");
        write_text(root / ".git/HEAD", "ref: refs/heads/main\n");
        write_text(root / ".git/hooks/pre-commit.sample", "#!/bin/sh\n");
        write_text(root / ".ssh/authorized_keys", "ssh-ed25519 AAAA user@host\n");
        write_text(root / ".docker/config.json", "{\"auths\":{\"r\":{\"auth\":\"dTpw\"}}}");
        write_text(root / ".kube/config", "apiVersion: v1\n");
        fs::create_directory(root / ".vscode");
        write_text(root / "README.md", "readme");
        id = app.register_dir(root);
    }
    void TearDown() override {
        if (!root.empty())
            for (auto& e : fs::directory_iterator(root))
                fs::remove_all(e.path());
    }

    commands::Outcome write(const std::string& path, std::string body) {
        return app.invoke_raw("folder_write", std::move(body),
                              {{"x-key", app.folders.key()}, {"x-id", id}, {"x-path", path}});
    }
    commands::Outcome remove(const std::string& path) {
        return app.invoke("folder_remove", app.args({{"id", id}, {"path", path}}));
    }
    commands::Outcome read(const std::vector<std::string>& paths) {
        return app.invoke("folder_read", app.args({{"id", id}, {"paths", paths}}));
    }
    std::string walk(const std::vector<std::string>& ignore,
                     const std::vector<std::string>& secret) {
        auto r = app.invoke("folder_walk",
                            app.args({{"id", id}, {"ignore", ignore}, {"secretDirs", secret}}));
        return r ? r->data : "error: " + r.error();
    }
};

} // namespace

TEST_F(ExfatFolder, AliasesOfProtectedNamesAreRefusedAndTheImageStaysUntouched) {
    // Without this the image would prove nothing.
    ASSERT_EQ(read_text(root / ".GIT/config"), read_text(root / ".git/config"))
        << "the file system under TOVRIN_EXFAT_DIR does not fold case";
    const auto before = tree_of(root);

    for (const char* path :
         {".GIT/hooks/pre-commit", ".Git/config", ".SSH/authorized_keys", ".VSCode/tasks.json",
          ".DOCKER/config.json", ".Kube/config", "GIT~1/config", "git~1/hooks/pre-commit",
          ".GIT/HEAD", ".vsCode", ".Git."})
        EXPECT_EQ(error_of(write(path, "planted")), "blocked") << "write " << path;
    for (const char* path : {".GIT/HEAD", ".Git/config", ".SSH/authorized_keys",
                             ".DOCKER/config.json", ".Kube/config", "GIT~1/HEAD"})
        EXPECT_EQ(error_of(remove(path)), "blocked") << "remove " << path;

    const std::vector<std::string> reads = {".DOCKER/config.json", ".Kube/config",
                                            ".SSH/authorized_keys", ".Ssh/authorized_keys",
                                            "README.md"};
    auto answer = read(reads);
    ASSERT_TRUE(answer && answer->binary);
    const auto files = decode_read_answer(answer->bytes.view()).files;
    ASSERT_EQ(files.size(), reads.size());
    for (size_t i = 0; i + 1 < reads.size(); ++i)
        EXPECT_EQ(files[i], std::nullopt) << "read " << reads[i];
    ASSERT_TRUE(files.back()) << "plain reads still work";
    EXPECT_EQ(files.back()->size(), 6u) << "plain reads still work";

    // The commands themselves work on the image: a plain file comes and goes.
    EXPECT_EQ(write("notes/todo.md", "x")->data, "null");
    EXPECT_EQ(remove("notes/todo.md")->data, "null");

    EXPECT_EQ(tree_of(root), before);
}

// The walk compares the page's lists with names as stored on disk, and lists them so.
TEST_F(ExfatFolder, WalkListsNamesAsStored) {
    const std::string all = walk({}, {});
    const std::string page_lists =
        walk({"node_modules", ".git", ".vscode"}, {".ssh", ".docker", ".kube"});
    const std::string alias_lists = walk({".GIT"}, {".SSH"});
    std::cout << "walk, no lists: " << all << "\nwalk, ignore [node_modules .git .vscode], "
              << "secretDirs [.ssh .docker .kube]: " << page_lists
              << "\nwalk, ignore [.GIT], secretDirs [.SSH]: " << alias_lists << "\n";

    auto paths = [](const std::string& text) {
        std::vector<std::string> out;
        const json answer = json::parse(text);
        for (auto& f : answer["files"])
            out.push_back(f["path"]);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(paths(all),
              (std::vector<std::string>{".docker/config.json", ".git/HEAD", ".git/config",
                                        ".git/hooks/pre-commit.sample", ".kube/config",
                                        ".ssh/authorized_keys", "README.md"}));
    EXPECT_EQ(paths(page_lists), std::vector<std::string>{"README.md"});
    EXPECT_EQ(json::parse(page_lists)["secrets"], 3);
    // Lists spelled otherwise than the disk match nothing: the walk is not a name check.
    EXPECT_EQ(paths(alias_lists), paths(all));
    EXPECT_EQ(json::parse(alias_lists)["secrets"], 0);
}

#include "folder/paths.hpp"

#include <gtest/gtest.h>

using namespace tovrin;
using namespace tovrin::folder;

TEST(SplitRelative, AcceptsAndRefuses) {
    EXPECT_EQ(*split_relative("a/b.txt"), (std::vector<std::string>{"a", "b.txt"}));
    const char* bad[] = {"",        "/a",         "a/",   "a//b",  "./a",       "a/../b", "a\\b",
                         "C:/x",    "a:b",        ".",    "..",    "a\tb",      "a\nb",   "CON",
                         "con.txt", "Nul.tar.gz", "LPT9", "x/aux", "com1.js/x", "prn.",   "a\x01"};
    for (const char* p : bad)
        EXPECT_EQ(split_relative(p).error(), "bad path") << p;
    const char* good[] = {"console.log",   "com0",          "COM10", "a\177b", "lpt",
                          "x/connect.txt", "Папка/файл.md", "...",   ".hidden"};
    for (const char* p : good)
        EXPECT_TRUE(split_relative(p)) << p;
}

TEST(Filters, SecretFiles) {
    const char* secret[] = {".env",
                            ".ENV.local",
                            "id_rsa.pub",
                            "server.PEM",
                            "credentials.json",
                            "service_account-1.json",
                            "app-firebase-adminsdk-x.json",
                            "credentials",
                            ".netrc",
                            "x.kdbx",
                            "id_ed25519"};
    for (const char* n : secret)
        EXPECT_TRUE(is_secret_file(n)) << n;
    // The example and sample endings are exempt from the .env rule, in either case, and .envoy
    // shows that a longer word is not a variant of .env.
    const char* plain[] = {".env.example", ".env.Sample", ".envoy",      "readme.md",
                           "key.txt",      "id_rsa2",     "service.json"};
    for (const char* n : plain)
        EXPECT_FALSE(is_secret_file(n)) << n;
}

TEST(Filters, MayWrite) {
    // Directory and file rules differ: secrets blocks what lies under it but not a file of that
    // name, while .git blocks both. .env.example is refused here although is_secret_file lets it
    // pass.
    struct Case {
        std::vector<std::string> parts;
        bool ok;
    } cases[] = {
        {{"src", "app.js"}, true},
        {{"src", "App.JSX"}, true},
        {{"x.mjs"}, true},
        {{"run.bat"}, false},
        {{"tool.JSE"}, false},
        {{"x.desktop"}, false},
        {{"a.lnk"}, false},
        {{"setup.exe"}, false},
        {{".env"}, false},
        {{".env.example"}, false},
        {{".env.Sample"}, false},
        {{".envoy"}, true},
        {{"node_modules", "x.txt"}, false},
        {{".git", "config"}, false},
        {{"a", ".ssh", "k"}, false},
        {{"secrets", "x"}, false},
        {{"secrets"}, true},
        {{".git"}, false},
        {{"id_rsa"}, false},
        {{".bashrc"}, false},
        {{".gitattributes"}, false},
        {{"desktop.ini"}, false},
        {{"dist", "a.txt"}, false},
        {{"notes.md"}, true},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (auto& p : c.parts)
            joined += "/" + p;
        EXPECT_EQ(may_write(c.parts), c.ok) << joined;
    }
}

// A name that a case-folding file system, a Windows path or an 8.3 short name reads as a
// table entry is that entry; anything else keeps its own rules.
TEST(Filters, TableNamesAsAFileSystemReadsThem) {
    // A short name here is up to six leading characters without the first dot, then a tilde and
    // one digit from 1 to 9: node_modules gives NODE_M~1 and .ssh gives SSH~1. Not every entry has
    // such a form, since DIST~1 stays free although Dist is blocked. Case and trailing dots or
    // spaces are ignored, but an extra leading dot or space makes a different name.
    struct Case {
        const char* name;
        bool parent_blocked; // may_write of name/x.txt
        bool file_blocked;   // may_write of name
        bool secret_dir;     // in_secret_dirs, which folder_read applies to every part
    } cases[] = {
        {".GIT", true, true, false},
        {".Git.", true, true, false},
        {".git ", true, true, false},
        {".git. .", true, true, false},
        {"GIT~1", true, true, false},
        {"git~9", true, true, false},
        {"GIT~1.", true, true, false},
        {".SSH", true, true, true},
        {"SSH~1", true, true, true},
        {"Node_Modules", true, false, false},
        {"NODE_M~1", true, false, false},
        {".DOCKER", true, false, true},
        {"DOCKER~2", true, false, true},
        {".Kube", true, false, true},
        {"SECRETS.", true, false, true},
        {"SECRET~1", true, false, true},
        {"VSCODE~1", true, true, false},
        {"DEVCON~1", true, true, false},
        {"__PYCA~1", true, false, false},
        {"DS_STO~1", true, false, false},
        {"Dist", true, false, false},
        {".github", true, true, false},
        {"GITHUB~1", true, true, false},
        // Names that only look alike.
        {".gitx", false, false, false},
        {"git", false, false, false},
        {"..git", false, false, false},
        {" .git", false, false, false},
        {"GIT~", false, false, false},
        {"GIT~0", false, false, false},
        {"GIT~10", false, false, false},
        {"GIT~1x", false, false, false},
        {"GI~1", false, false, false},
        {"GITHUB~0", false, false, false},
        {".githu", false, false, false},
        {"DIST~1", false, false, false},
        {"COVERA~1", false, false, false},
        {"node_modules2", false, false, false},
        {".sshx", false, false, false},
        {"...", false, false, false},
    };
    for (const auto& c : cases) {
        // The columns say blocked and may_write says allowed, hence the negation.
        EXPECT_EQ(!may_write({c.name, "x.txt"}), c.parent_blocked) << c.name << "/x.txt";
        EXPECT_EQ(!may_write({c.name}), c.file_blocked) << c.name;
        EXPECT_EQ(in_secret_dirs(c.name), c.secret_dir) << c.name;
    }
    // A blocked directory counts at any depth, not only as the first part.
    EXPECT_FALSE(may_write({"a", "b", ".GIT", "hooks", "pre-commit"}));
    EXPECT_FALSE(may_write({"src", ".VSCode", "tasks.json"}));
}

TEST(DecodePathHeader, Table) {
    // An escape cut short at the end stays as written, as in 100%, and a plus is not a space. %+A
    // is read as hex +A, that is 10, a newline, while %zz and %-1 are refused, and %FF is refused
    // because that byte alone is not valid UTF-8.
    struct Case {
        const char* in;
        const char* out; // nullptr: "bad path"
    } cases[] = {
        {"docs%2Fnotes%20v2.md", "docs/notes v2.md"},
        {"%D0%9F.txt", "\xD0\x9F.txt"},
        {"100%", "100%"},
        {"a%2", "a%2"},
        {"a+b.txt", "a+b.txt"},
        {"%+A", "\n"},
        {"%zz", nullptr},
        {"%FF", nullptr},
        {"%2x", nullptr},
        {"%-1", nullptr},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto r = decode_path_header(c.in);
        if (c.out) {
            EXPECT_EQ(r.value_or("<err>"), c.out) << c.in;
        } else {
            EXPECT_EQ(r.error(), "bad path") << c.in;
        }
    }
    // The decoded newline is a control character, which the split refuses.
    EXPECT_EQ(split_relative(*decode_path_header("%+A")).error(), "bad path");
}

#include "folder/paths.hpp"

#include <gtest/gtest.h>

using namespace tovrin;

TEST(SplitRelative, AcceptsAndRefuses) {
    EXPECT_EQ(*split_relative("a/b.txt"), (std::vector<std::string>{"a", "b.txt"}));
    const char* bad[] = {"",        "/a",         "a/",   "a//b",  "./a",       "a/../b", "a\\b",
                         "C:/x",    "a:b",        ".",    "..",    "a\tb",      "a\nb",   "CON",
                         "con.txt", "Nul.tar.gz", "LPT9", "x/aux", "com1.js/x", "prn.",   "a\x01"};
    for (const char* p : bad)
        EXPECT_EQ(split_relative(p).error(), "bad path") << p;
    const char* good[] = {"console.log",
                          "com0",
                          "COM10",
                          "a\x7f"
                          "b",
                          "lpt",
                          "x/connect.txt",
                          "Папка/файл.md",
                          "...",
                          ".hidden"};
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
    const char* plain[] = {".env.example", ".env.Sample", ".envoy",      "readme.md",
                           "key.txt",      "id_rsa2",     "service.json"};
    for (const char* n : plain)
        EXPECT_FALSE(is_secret_file(n)) << n;
}

TEST(Filters, MayWrite) {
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
        {{".GIT", "config"}, true},
        {{"Node_Modules", "x.txt"}, true},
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

TEST(DecodePathHeader, Table) {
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
    EXPECT_EQ(split_relative(*decode_path_header("%+A")).error(), "bad path");
}

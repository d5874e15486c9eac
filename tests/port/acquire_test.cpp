// Runner and tool acquisition against a loopback stand-in for the development origin.
#include "agent/acquire_runner.hpp"
#include "agent/acquire_tool.hpp"
#include "agent/download.hpp"
#include "core/json.hpp"
#include "http_server.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tovrin;
using namespace tovrin::agent;
using namespace tovrin::test;
namespace fs = std::filesystem;

namespace {

// Gives each test its own data folder and a server on port 3100 that is built but not yet started:
// a test registers its answers first, then calls http->start(). The members are public because the
// setup lambdas in ManifestAndDigestFailures reach them through an Acquire reference.
class Acquire : public ::testing::Test {
public:
    TempDir dir;
    std::unique_ptr<HttpServer> http = std::make_unique<HttpServer>(3100);
    // The reset comes first so that two servers for port 3100 never exist at once; a plain
    // assignment would build the new one before destroying the old. Tests use this to begin again
    // with no registered answers.
    void restart_server() {
        http.reset();
        http = std::make_unique<HttpServer>(3100);
    }
    fs::path bin;
    const std::string runner_bytes = "#!/bin/sh\necho runner\n";

    void SetUp() override {
        ::setenv("TOVRIN_DEV", "1", 1);
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        ::unsetenv("TOVRIN_BRIDGE_BIN");
        bin = dir / "ru.tovrin.app" / "bin";
    }
    // The version is just the body of /cli/latest. The manifest and archive stay under 1.4.0, so a
    // test that announces another version gets no manifest from here. The digest must be that of
    // the unpacked runner, not of the gzip body.
    void serve_runner(const std::string& version, const std::string& digest,
                      const std::string& body, const std::string& platform = "linux-x64") {
        http->serve("/cli/latest", version);
        http->serve(
            "/cli/1.4.0/manifest.json",
            json{{"platforms", {{platform, {{"file", "tovrin.gz"}, {"sha256", digest}}}}}}.dump());
        http->serve("/cli/1.4.0/tovrin.gz", body);
    }
    void serve_good_runner() {
        // The trailing CR LF has to be trimmed by the code under test, or the manifest address
        // would not match the one served.
        serve_runner("1.4.0\r\n", sha256_hex(runner_bytes), gzip(runner_bytes));
    }
    void serve_tools(const json& manifest, const std::map<std::string, std::string>& files) {
        http->serve("/dl/tools/manifest.json", manifest.dump());
        for (const auto& [name, bytes] : files)
            http->serve("/dl/tools/" + name, bytes);
    }
};

// Unlike the runner's digest, a tool's digest covers the file exactly as it is served, before
// unpacking.
json tool_entry(const std::string& file, const std::string& bytes) {
    return {{"file", file}, {"sha256", sha256_hex(bytes)}};
}

} // namespace

TEST_F(Acquire, BridgeBinWinsWithoutRequest) {
    http->start();
    ::setenv("TOVRIN_BRIDGE_BIN", "/no/such/runner", 1);
    // The path does not exist, so this also shows that the override is returned without a check
    // for the file.
    EXPECT_EQ(acquire_runner()->string(), "/no/such/runner");
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(Acquire, DownloadsVerifiesAndCaches) {
    serve_good_runner();
    http->start();
    auto exe = acquire_runner();
    ASSERT_TRUE(exe) << exe.error();
    EXPECT_EQ(*exe, bin / "tovrin");
    EXPECT_EQ(read_text(bin / "tovrin"), runner_bytes);
    EXPECT_EQ(read_text(bin / "tovrin.version"), "1.4.0");
    // The partial download must be gone once the runner is in place.
    EXPECT_FALSE(fs::exists(bin / "tovrin.part"));
    EXPECT_EQ(fs::status(bin / "tovrin").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    // Same version with surrounding white space: no second download.
    write_text(bin / "tovrin.version", " 1.4.0");
    auto before = http->requests().size();
    EXPECT_TRUE(acquire_runner());
    EXPECT_EQ(http->requests().size(), before + 1); // only /cli/latest
    // Version matches but the executable is gone: downloaded again.
    fs::remove(bin / "tovrin");
    EXPECT_TRUE(acquire_runner());
    EXPECT_TRUE(fs::exists(bin / "tovrin"));
}

TEST_F(Acquire, OfflineUsesCachedRunner) {
    http.reset(); // nothing listens on 3100
    write_text(bin / "tovrin", "cached");
    auto exe = acquire_runner();
    ASSERT_TRUE(exe) << exe.error();
    EXPECT_EQ(read_text(*exe), "cached");
    fs::remove(bin / "tovrin");
    auto err = acquire_runner();
    ASSERT_FALSE(err);
    // Searching backwards from position 0 can match only at the very start, so the rest of the
    // message is free to vary.
    EXPECT_EQ(err.error().rfind("сеть: ", 0), 0u) << err.error();
}

TEST_F(Acquire, ManifestAndDigestFailures) {
    struct Case {
        const char* name;
        std::function<void(Acquire&)> setup;
        std::string error;
    } cases[] = {
        {"uppercase digest",
         [](Acquire& a) {
             // The digest belongs to the right bytes and differs only in letter case, so the
             // expected mismatch shows that the comparison is case-sensitive.
             std::string d = sha256_hex(a.runner_bytes);
             for (auto& c : d)
                 c = static_cast<char>(std::toupper(c));
             a.serve_runner("1.4.0", d, gzip(a.runner_bytes));
         },
         "tovrin: контрольная сумма не совпала — скачивание отменено"},
        {"no platform entry", [](Acquire& a) { a.serve_runner("1.4.0", "x", "", "windows-x64"); },
         "нет файла в манифесте"},
        {"not gzip",
         [](Acquire& a) { a.serve_runner("1.4.0", sha256_hex(a.runner_bytes), a.runner_bytes); },
         "incorrect header check"},
        {"404 manifest", [](Acquire& a) { a.http->serve("/cli/latest", "9.9.9"); },
         "http://localhost:3100/cli/9.9.9/manifest.json: HTTP 404 Not Found"},
    };
    // The bin folder is shared by all cases and checked after each one, so a runner wrongly
    // installed by one case would also show up in those after it.
    for (auto& c : cases) {
        restart_server();
        c.setup(*this);
        http->start();
        auto r = acquire_runner();
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
        EXPECT_FALSE(fs::exists(bin / "tovrin")) << c.name;
    }
}

TEST_F(Acquire, ManifestWithoutDigest) {
    http->serve("/cli/latest", "1.4.0");
    http->serve("/cli/1.4.0/manifest.json", R"({"platforms":{"linux-x64":{"file":"t.gz"}}})");
    http->start();
    EXPECT_EQ(acquire_runner().error(), "нет sha256");
}

TEST_F(Acquire, ManifestFileMayNotLeaveTheFolder) {
    http->serve("/cli/latest", "1.4.0");
    http->serve("/cli/1.4.0/manifest.json",
                R"({"platforms":{"linux-x64":{"file":"../x.gz","sha256":"00"}}})");
    http->start();
    EXPECT_EQ(acquire_runner().error(), "нет файла в манифесте");
    // The two requests are for the version and the manifest: the name "../x.gz" is refused before
    // any download is tried.
    EXPECT_EQ(http->requests().size(), 2u);
}

TEST_F(Acquire, FailedDownloadKeepsCachedRunner) {
    write_text(bin / "tovrin", "cached");
    write_text(bin / "tovrin.version", "1.0.0");
    // The body is a good archive but "0000" cannot match its digest, so the failure comes after
    // the download. The old runner and its version file must both survive, since replacing just
    // one would leave a pair that disagrees.
    serve_runner("1.4.0", "0000", gzip(runner_bytes));
    http->start();
    EXPECT_FALSE(acquire_runner());
    EXPECT_EQ(read_text(bin / "tovrin"), "cached");
    EXPECT_EQ(read_text(bin / "tovrin.version"), "1.0.0");
}

TEST_F(Acquire, ToolReadyMarkerAnswersWithoutRequest) {
    http->start();
    // The marker holds "x" rather than a digest, so its presence alone makes the tool count as
    // ready.
    write_text(bin / "ffmpeg" / ".ok", "x");
    EXPECT_EQ(*acquire_tool("ffmpeg"), bin / "ffmpeg");
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(Acquire, ToolTarGzUnpackedAndMarked) {
    std::string bundle = make_tar_gz({{"bin", "", TarEntry::Dir}, {"bin/ffmpeg", "#!/bin/sh\n"}});
    serve_tools({{"ffmpeg-linux-x64", tool_entry("ffmpeg.tar.gz", bundle)}},
                {{"ffmpeg.tar.gz", bundle}});
    http->start();
    // There is a folder but no .ok marker, so the tool is fetched, and the leftover file must
    // vanish instead of mixing with the new contents.
    write_text(bin / "ffmpeg" / "stale", "old");
    auto dir = acquire_tool("ffmpeg");
    ASSERT_TRUE(dir);
    EXPECT_TRUE(fs::exists(*dir / "bin/ffmpeg"));
    EXPECT_FALSE(fs::exists(*dir / "stale"));
    EXPECT_EQ(read_text(*dir / ".ok"), sha256_hex(bundle));
}

TEST_F(Acquire, MissingToolEntryLeavesFolderAlone) {
    std::string bundle = make_tar_gz({{"f", "x"}});
    serve_tools({{"ffmpeg-linux-x64", tool_entry("f.tar.gz", bundle)}}, {{"f.tar.gz", bundle}});
    http->start();
    write_text(bin / "fonts" / "keep.ttf", "font");
    // The manifest lists ffmpeg alone, so the request for fonts has to fail before the existing
    // folder is cleared.
    EXPECT_FALSE(acquire_tool("fonts"));
    EXPECT_EQ(read_text(bin / "fonts" / "keep.ttf"), "font");
}

// Each archive is served with its correct digest, so the refusal has to come from unpacking. The
// cases climb out with "..", use an absolute path, write through a planted symlink, and hard-link
// to an outside file.
TEST_F(Acquire, HostileTarWritesNothingOutside) {
    struct Case {
        const char* name;
        std::vector<TarEntry> entries;
    } cases[] = {
        {"dotdot", {{"../escape.txt", "x"}}},
        {"absolute", {{(std::string(dir.path()) + "/abs.txt"), "x"}}},
        {"symlink", {{"link", "", TarEntry::Symlink, "/etc"}, {"link/x", "x"}}},
        {"hardlink", {{"hard", "", TarEntry::Hardlink, "/etc/passwd"}}},
    };
    for (auto& c : cases) {
        std::string bundle = make_tar_gz(c.entries);
        restart_server();
        serve_tools({{"gitbash-linux-x64", tool_entry("g.tar.gz", bundle)}},
                    {{"g.tar.gz", bundle}});
        http->start();
        EXPECT_FALSE(acquire_tool("gitbash")) << c.name;
        // The tool unpacks into bin/gitbash, so "../escape.txt" would land here.
        EXPECT_FALSE(fs::exists(bin / "escape.txt")) << c.name;
        EXPECT_FALSE(fs::exists(dir / "abs.txt")) << c.name;
        // Without the marker, a later call cannot mistake a half-unpacked folder for a ready tool.
        EXPECT_FALSE(fs::exists(bin / "gitbash" / ".ok")) << c.name;
    }
}

TEST_F(Acquire, SelfExtractorExitCodeDecides) {
    const std::string failing = "#!/bin/sh\nexit 2\n";
    // The script strips "-o" from its first argument, so "-o/x/fonts" gives the folder "/x/fonts",
    // and it exits with 3 unless the second argument is "-y". Success therefore proves the exact
    // form of the command line.
    const std::string working =
        "#!/bin/sh\ndir=\"${1#-o}\"\n[ \"$2\" = -y ] || exit 3\necho ok > \"$dir/unpacked\"\n";
    serve_tools({{"fonts-linux-x64", tool_entry("fonts.7z.exe", failing)}},
                {{"fonts.7z.exe", failing}});
    http->start();
    EXPECT_FALSE(acquire_tool("fonts"));
    // The folder stays behind after the failed run, but with no marker, which is why the second
    // acquire_tool call below downloads and runs the extractor again.
    EXPECT_TRUE(fs::exists(bin / "fonts"));
    EXPECT_FALSE(fs::exists(bin / "fonts" / ".ok"));
    EXPECT_FALSE(fs::exists(bin / "fonts.7z.exe"));

    restart_server();
    serve_tools({{"fonts-linux-x64", tool_entry("fonts.7z.exe", working)}},
                {{"fonts.7z.exe", working}});
    http->start();
    auto dir = acquire_tool("fonts");
    ASSERT_TRUE(dir);
    EXPECT_EQ(read_text(*dir / "unpacked"), "ok\n");
    EXPECT_EQ(read_text(*dir / ".ok"), sha256_hex(working));
    EXPECT_FALSE(fs::exists(bin / "fonts.7z.exe"));
}

TEST_F(Acquire, UppercaseSuffixIsTreatedAsTar) {
    const std::string script = "#!/bin/sh\nexit 0\n";
    serve_tools({{"fonts-linux-x64", tool_entry("fonts.7Z.EXE", script)}},
                {{"fonts.7Z.EXE", script}});
    http->start();
    // The script would exit with 0 if it were run, so the failure shows that the suffix match is
    // case-sensitive and that the file was read as an archive, which it is not.
    EXPECT_FALSE(acquire_tool("fonts"));
}

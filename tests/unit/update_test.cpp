// Signed releases: minisign keys and signatures made by the real minisign program.
#include "core/json.hpp"
#include "http_server.hpp"
#include "temp_dir.hpp"
#include "update/minisign.hpp"
#include "update/package_watch.hpp"
#include "update/packagekit_reason.hpp"
#include "update/release.hpp"
#include "update/update_check.hpp"
#include "update/version.hpp"

#include <future>
#include <gtest/gtest.h>
#include <sodium.h>
#include <thread>

using namespace tovrin;
using namespace tovrin::test;
using namespace tovrin::update;
namespace fs = std::filesystem;

namespace {

// The encoded length from sodium counts the closing zero byte that sodium_bin2base64 writes. The
// string is made that long and then loses its last character: 3 input bytes give a length of 5,
// cut to 4. Empty input gives 1, cut to 0.
std::string b64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// Decoded bytes never outnumber the base64 characters, so the text's own size is room enough, and
// len gives the true length. No characters are set to be ignored, so the input must be plain
// base64 without line breaks.
std::string unb64(const std::string& text) {
    std::string out(text.size(), '\0');
    size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                      text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(len);
    return out;
}

// A key pair in a folder of its own; sign() returns the base64 text of the .minisig file.
struct Key {
    TempDir dir;
    std::string pubkey_b64;
    // -W makes a key without a password, so that signing later needs no typing. The minisign
    // program has to be installed. The whole .pub file is encoded, its comment line included, and
    // that is the form minisign_verify is given in these tests.
    Key() {
        std::string cmd = "minisign -G -W -p " + (dir / "k.pub").string() + " -s " +
                          (dir / "k.sec").string() + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        pubkey_b64 = b64(read_text(dir / "k.pub"));
    }
    // The legacy form (-l) signs the bytes themselves, while the default form signs their hash.
    // Every call reuses the same file names, so the returned text is what callers keep. Standard
    // input is /dev/null, so a prompt could not hang the test.
    std::string sign(const std::string& bytes, bool legacy = false) {
        write_text(dir / "file", bytes);
        std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                          (dir / "k.sec").string() + " -m " + (dir / "file").string() +
                          " -t 'release 9.0.0' >/dev/null 2>&1 </dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return b64(read_text(dir / "file.minisig"));
    }
};

// Edits one line of a base64 .minisig text.
std::string edit_sig(const std::string& sig_b64, int line,
                     const std::function<void(std::string&)>& f) {
    // A .minisig file has four lines: an untrusted comment, the signature, the trusted comment,
    // and a signature covering that comment. Index 1 is therefore the signature and index 2 the
    // trusted comment.
    std::string text = unb64(sig_b64);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    // at() throws when there is no such line, so a wrong index cannot pass unnoticed.
    f(lines.at(static_cast<size_t>(line)));
    std::string out;
    for (auto& l : lines)
        out += l + "\n";
    return b64(out);
}

struct Boxes : platform::MessageBoxes {
    bool answer = false;
    bool hold = false; // the prompt stays open in `open_prompt` until the test answers
    std::function<void(bool)> open_prompt;
    std::vector<std::string> asked, warned, informed;
    std::promise<void> settled;
    void ask(const std::string& title, const std::string& text, const std::string& accept,
             const std::string& decline, std::function<void(bool)> done) override {
        EXPECT_EQ(title, "Обновление Tovrin");
        EXPECT_EQ(accept, "Обновить");
        EXPECT_EQ(decline, "Позже");
        asked.push_back(text);
        if (hold) {
            open_prompt = std::move(done);
            return settled.set_value();
        }
        // Read once: an accepted update settles on another thread, and the test may then
        // reset these boxes.
        const bool yes = answer;
        // A decline settles the run only after the callback has returned. An accepted update is
        // settled later, by warn or by the restart hook, so settling it here as well would set the
        // promise twice.
        done(yes);
        if (!yes)
            settled.set_value();
    }
    void warn(const std::string& title, const std::string& text) override {
        EXPECT_EQ(title, "Обновление Tovrin");
        // Stored before the promise is set: the waiting test wakes on the promise and then reads
        // the list without a lock.
        warned.push_back(text);
        settled.set_value();
    }
    void inform(const std::string& title, const std::string& text) override {
        EXPECT_EQ(title, "Обновление Tovrin");
        // As in warn, the text goes in before the promise wakes the test.
        informed.push_back(text);
        settled.set_value();
    }
};

} // namespace

TEST(Minisign, VerifiesWhatMinisignSigned) {
    Key key, other;
    const std::string data = "new executable bytes";
    const std::string sig = key.sign(data);
    EXPECT_TRUE(minisign_verify(key.pubkey_b64, sig, data));
    // The legacy form has to be accepted beside the default one.
    EXPECT_TRUE(minisign_verify(key.pubkey_b64, key.sign(data, true), data));
    // Each entry spoils one thing and leaves the rest valid. The trusted comment has a signature
    // of its own, so changing it must fail although the file still matches its signature.
    struct Case {
        const char* name;
        std::string pub, sig, data;
    } bad[] = {
        {"another key", other.pubkey_b64, sig, data},
        {"tampered file", key.pubkey_b64, sig, data + "!"},
        {"wrong key id", key.pubkey_b64,
         edit_sig(sig, 1,
                  [](std::string& l) {
                      // The decoded line holds 2 bytes for the algorithm, then 8 for the key id,
                      // then the signature. Byte 3 lies in the key id, so flipping one bit there
                      // leaves the signature itself intact.
                      std::string raw = unb64(l);
                      raw[3] ^= 1;
                      l = b64(raw);
                  }),
         data},
        {"broken trusted comment", key.pubkey_b64,
         edit_sig(sig, 2, [](std::string& l) { l += "x"; }), data},
        {"malformed", key.pubkey_b64, "bm90IGEgc2lnbmF0dXJl", data},
        {"empty key", "", sig, data},
    };
    for (const auto& c : bad)
        EXPECT_FALSE(minisign_verify(c.pub, c.sig, c.data)) << c.name;
}

TEST(Versions, Compare) {
    // The result is 1 when the first version is newer, 0 when they are equal, -1 when it is older,
    // and empty when it cannot be read as a version.
    EXPECT_EQ(compare_versions("1.2.9", "1.2.8"), 1);
    EXPECT_EQ(compare_versions("v1.2.8", "1.2.8"), 0);
    // Parts are compared as numbers: 10 is above 9, though as text "1.10.0" would sort before
    // "1.9.9".
    EXPECT_EQ(compare_versions("1.10.0", "1.9.9"), 1);
    // A pre-release ranks below its release. The next check compares the pre-release numbers 11
    // and 2 by value as well.
    EXPECT_EQ(compare_versions("1.3.0-beta.2", "1.3.0"), -1);
    EXPECT_EQ(compare_versions("1.3.0-beta.11", "1.3.0-beta.2"), 1);
    EXPECT_EQ(compare_versions("1.3.0+build", "1.3.0"), 0);
    // Two parts do not make a version. The empty result keeps this apart from 0, which would mean
    // equal.
    EXPECT_EQ(compare_versions("1.3", "1.2.8"), std::nullopt);
    EXPECT_EQ(compare_versions("x", "1.2.8"), std::nullopt);
}

TEST(Release, ManifestForms) {
    // The result has two layers: the outer one fails when the manifest cannot be used, and the
    // inner one is empty when it offers nothing newer. Without a platforms object, the url and
    // signature at the top level are taken.
    auto top = parse_release(R"({"version":"1.3.0","url":"u","signature":"s"})", "1.2.8");
    ASSERT_TRUE(top && *top);
    EXPECT_EQ((*top)->url, "u");
    auto both = parse_release(
        R"({"version":"v1.3.0","platforms":{"linux-x86_64":{"url":"plain","signature":"s"},
            "linux-x86_64-bin":{"url":"bin","signature":"s"}}})",
        "1.2.8");
    // The -bin entry wins over the plain one when both are there; the plain one is the fallback,
    // as the next manifest shows.
    EXPECT_EQ((*both)->url, "bin");
    auto plain = parse_release(
        R"({"version":"1.3.0","platforms":{"linux-x86_64":{"url":"plain","signature":"s"}}})",
        "1.2.8");
    EXPECT_EQ((*plain)->url, "plain");
    // The outer layer is dereferenced here, so these are successful answers without a release: the
    // same version, an older one, and an empty body.
    EXPECT_FALSE(*parse_release(R"({"version":"1.2.8","url":"u","signature":"s"})", "1.2.8"));
    EXPECT_FALSE(*parse_release(R"({"version":"1.0.0","url":"u","signature":"s"})", "1.2.8"));
    EXPECT_FALSE(*parse_release("", "1.2.8"));
    // A newer version with no entry for this platform is an error and not a quiet "nothing new".
    EXPECT_FALSE(
        parse_release(R"({"version":"1.3.0","platforms":{"windows-x86_64":{}}})", "1.2.8"));
    EXPECT_FALSE(parse_release("not json", "1.2.8"));
}

TEST(Release, PackagedBuildTakesItsPackageFirst) {
    const std::string all = R"({"version":"1.3.0","platforms":{
        "linux-x86_64":{"url":"plain","signature":"s"},
        "linux-x86_64-bin":{"url":"bin","signature":"s"},
        "linux-x86_64-deb":{"url":"deb","signature":"s"}}})";
    const std::string no_deb = R"({"version":"1.3.0","platforms":{
        "linux-x86_64-bin":{"url":"bin","signature":"s"}}})";
    const std::string deb_only = R"({"version":"1.3.0","platforms":{
        "linux-x86_64-deb":{"url":"deb","signature":"s"}}})";
    // A packaged build looks for -deb first and falls back to -bin. A source build takes -bin and
    // does not accept -deb, so a manifest with the package alone is refused for it.
    struct Case {
        const std::string* body;
        bool packaged;
        const char* url; // nullptr: refused
        const char* target;
    } cases[] = {
        {&all, true, "deb", "linux-x86_64-deb"},      {&no_deb, true, "bin", "linux-x86_64-bin"},
        {&all, false, "bin", "linux-x86_64-bin"},     {&deb_only, false, nullptr, ""},
        {&deb_only, true, "deb", "linux-x86_64-deb"},
    };
    for (const auto& c : cases) {
        auto r = parse_release(*c.body, "1.2.8", release_targets(c.packaged));
        std::string name = *c.body + (c.packaged ? " packaged" : " source");
        // A refusal shows in the outer layer, so there is no release to look into and the loop
        // moves on.
        if (!c.url) {
            EXPECT_FALSE(r) << name;
            continue;
        }
        ASSERT_TRUE(r && *r) << name;
        EXPECT_EQ((*r)->url, c.url) << name;
        // The target names the entry that was chosen, which tells a package from a bare executable
        // after a fallback.
        EXPECT_EQ((*r)->target, c.target) << name;
    }
}

TEST(PackageKit, FailureReasons) {
    // Exit 1 without an error code is success and gives no reason, yet exit 1 with code 29 still
    // counts as a failure. The bracketed part takes the first line of the details without its
    // final full stop, else the error's name, else its bare number, as for 999. With no error code
    // at all, exit 2 is named by the exit status, while 3 and 6 have sentences of their own.
    struct Case {
        PackageKitOutcome outcome;
        std::optional<std::string> reason;
    } cases[] = {
        {{1, std::nullopt, ""}, std::nullopt},
        {{2, 48, "Failed to obtain authentication."},
         "установку не разрешили (PackageKit: Failed to obtain authentication)"},
        {{2, 48, ""}, "установку не разрешили (PackageKit: not-authorized)"},
        {{2, 13, "Unmet dependencies: libfoo\nmore lines"},
         "не получилось поставить пакеты, нужные Tovrin (PackageKit: Unmet dependencies: libfoo)"},
        {{2, 26, ""}, "система уже устанавливает другие пакеты (PackageKit: cannot-get-lock)"},
        {{2, 999, ""}, "установщик сообщил об ошибке (PackageKit: код 999)"},
        {{1, 29, "dpkg failed"}, "пакет не установился (PackageKit: dpkg failed)"},
        {{3, std::nullopt, ""}, "установку отменили"},
        {{6, std::nullopt, ""}, "установку прервали"},
        {{2, std::nullopt, ""}, "установщик сообщил об ошибке (PackageKit: exit 2)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(packagekit_failure(c.outcome), c.reason)
            << c.outcome.exit << " " << c.outcome.error.value_or(0) << " " << c.outcome.details;
    // The D-Bus error name decides first: ServiceUnknown means that nothing provides the service,
    // and the message is dropped. With no name to go by, the message is passed on in brackets.
    EXPECT_EQ(packagekit_bus_failure("org.freedesktop.DBus.Error.ServiceUnknown", "x"),
              "в системе нет установщика PackageKit");
    EXPECT_EQ(packagekit_bus_failure("", "Could not connect: No such file or directory"),
              "установщик PackageKit не ответил (PackageKit: Could not connect: No such file or "
              "directory)");
}

TEST(PackageWatch, VersionOfTheFileOnDisk) {
    // The output has to begin with the program's own name and go on with a readable version; the
    // closing newline is optional. Anything else gives an empty result, so an unrelated program's
    // output is not taken for a version.
    EXPECT_EQ(version_from_output("Tovrin 9.0.1\n"), "9.0.1");
    EXPECT_EQ(version_from_output("Tovrin 9.0.1-rc.1"), "9.0.1-rc.1");
    EXPECT_EQ(version_from_output("Tovrin garbage\n"), std::nullopt);
    EXPECT_EQ(version_from_output("Other 9.0.1\n"), std::nullopt);
    EXPECT_EQ(version_from_output(""), std::nullopt);
    EXPECT_EQ(updated_text("9.0.1"), "Tovrin обновлена до 9.0.1.");
}

// The executable is replaced the way dpkg does it: a new file renamed over the old one.
TEST(PackageWatch, TellsANewerVersionReplacingTheExecutable) {
    TempDir dir;
    const fs::path exe = dir / "tovrin";
    // The script prints a version line like the real program's. Permissions are set before the
    // rename, so the file is complete and executable from the moment it appears under its final
    // name.
    auto put = [&](const std::string& version) {
        const fs::path next = dir / "tovrin.dpkg-new";
        write_text(next, "#!/bin/sh\necho 'Tovrin " + version + "'\n");
        fs::permissions(next, fs::perms::owner_all);
        fs::rename(next, exe);
    };
    // The first version is in place before the watch begins, so its arrival cannot be taken for a
    // change.
    put("1.2.8");
    std::vector<std::string> told;
    PackageWatch watch(exe, "1.2.8", [&](const std::string& v) { told.push_back(v); });
    // The watch works through the GLib main context, which nothing else runs here, so the test
    // turns it by hand. FALSE makes each turn return at once, and the short sleep keeps the loop
    // from using a whole core. The wait ends as soon as done() holds or the limit passes.
    auto spin = [](std::chrono::seconds limit, const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    put("1.2.7"); // an older file says nothing
    // The condition never holds, so the full 3 seconds pass and an unwanted report has time to
    // appear.
    spin(std::chrono::seconds(3), [] { return false; });
    EXPECT_TRUE(told.empty());
    put("1.3.0");
    spin(std::chrono::seconds(10), [&] { return !told.empty(); });
    // Comparing the whole list also shows that the older version was not reported late and the new
    // one not twice.
    EXPECT_EQ(told, std::vector<std::string>{"1.3.0"});
}

TEST(UpdateCheck, ProductionEndpointAndDelay) {
    ::setenv("TOVRIN_DEV", "1", 1);
    Boxes boxes;
    auto setup = default_update_setup(boxes);
    EXPECT_EQ(setup.endpoint, "https://tovrin.ru/dl/latest.json");
    EXPECT_EQ(setup.delay, std::chrono::milliseconds(8000));
    // This literal has to change together with the program's version.
    EXPECT_EQ(setup.current_version, "1.2.8");
    EXPECT_EQ(setup.pubkey.size(), 152u);
    EXPECT_EQ(failure_text("boom"),
              "Не получилось обновить: boom.\nСкачайте новую версию на tovrin.ru/download");
    EXPECT_EQ(prompt_text("1.3.0"), "Вышла новая версия приложения Tovrin — 1.3.0.\nОбновить "
                                    "сейчас? Приложение перезапустится, займёт меньше минуты.");
}

// Runs the whole update against a local server. setup() points the check at the test's own server,
// key and executable; offer() publishes a manifest and the release bytes; the outcome comes back
// through boxes or the restart hook. A test calls offer(), then http.start(), then run_and_wait(),
// since routes must be in place before the server runs.
class Updating : public ::testing::Test {
protected:
    Key key;
    TempDir dir;
    HttpServer http;
    Runtime runtime;
    Boxes boxes;
    bool restarted = false;
    const std::string release_bytes = "#!/bin/sh\necho new version\n";
    // Initialised from dir, so it has to stay declared after it.
    fs::path exe = dir / "app" / "tovrin";

    // Content that differs from release_bytes shows whether the executable was replaced.
    void SetUp() override { write_text(exe, "old executable"); }
    UpdateSetup setup() {
        UpdateSetup s;
        s.endpoint = http.base() + "/dl/latest.json";
        s.pubkey = key.pubkey_b64;
        s.current_version = "1.2.8";
        s.executable = exe;
        // Replaces the production delay of 8000 ms, so the check begins almost at once.
        s.delay = std::chrono::milliseconds(10);
        s.boxes = &boxes;
        // Called in place of a real restart as the last step of an accepted update. The flag is
        // set before the promise, so the woken test sees it.
        s.restart = [this] {
            restarted = true;
            boxes.settled.set_value();
        };
        return s;
    }
    // The manifest can name any path through file, while the bytes are served at /rel/tovrin
    // alone; another path therefore leads to a missing download.
    void offer(const std::string& version, const std::string& signature,
               const std::string& file = "/rel/tovrin") {
        http.serve(
            "/dl/latest.json",
            json{{"version", version},
                 {"notes", "n"},
                 {"pub_date", "2026-12-01T00:00:00Z"},
                 {"platforms",
                  {{"linux-x86_64-bin", {{"url", http.base() + file}, {"signature", signature}}}}}}
                .dump());
        http.serve("/rel/tovrin", release_bytes);
    }
    // A promise gives out its future once, so each wait needs a fresh settled. The limit of 10
    // seconds turns a hang into a failure. ASSERT_EQ leaves this helper only; the calling test
    // goes on.
    void wait_settled() {
        ASSERT_EQ(boxes.settled.get_future().wait_for(std::chrono::seconds(10)),
                  std::future_status::ready);
    }
    void run_and_wait() { run_and_wait(setup()); }
    void run_and_wait(UpdateSetup s) {
        spawn_update_check(runtime, std::move(s));
        ASSERT_EQ(boxes.settled.get_future().wait_for(std::chrono::seconds(10)),
                  std::future_status::ready);
    }
};

TEST_F(Updating, NothingShownWithoutANewerRelease) {
    // Routes are added before the server runs: its thread reads them unlocked.
    http.serve("/dl/latest.json", R"({"version":"1.2.8","url":"u","signature":"s"})");
    http.start();
    auto s = setup();
    // Nothing is expected to listen on port 1 of the local host, which gives an unreachable server
    // without leaving the machine.
    s.endpoint = "http://127.0.0.1:1/dl/latest.json";
    // check_for_update runs in this thread, so both checks are over when the lists are read. The
    // automatic check stays silent on a failed request and on an equal version alike;
    // UpdateOnDemand, tested below, reports both.
    check_for_update(runtime, s);
    check_for_update(runtime, setup());
    EXPECT_TRUE(boxes.asked.empty());
    EXPECT_TRUE(boxes.warned.empty());
}

TEST_F(Updating, DeclineDoesNothing) {
    offer("1.3.0", key.sign(release_bytes));
    http.start();
    run_and_wait();
    // Asserted before the element is read, since an index into an empty vector is undefined.
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0], prompt_text("1.3.0"));
    EXPECT_FALSE(restarted);
    // The file is untouched even though a valid signed release was on offer.
    EXPECT_EQ(read_text(exe), "old executable");
}

TEST_F(Updating, AcceptInstallsAndRestarts) {
    // Set before the check is started, because ask reads it on another thread.
    boxes.answer = true;
    offer("1.3.0", key.sign(release_bytes));
    http.start();
    run_and_wait();
    EXPECT_TRUE(restarted);
    EXPECT_TRUE(boxes.warned.empty());
    EXPECT_EQ(read_text(exe), release_bytes);
    // The mask leaves the owner's execute bit alone, so other permission bits may differ. Without
    // that bit the new version could not be started.
    EXPECT_EQ(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(Updating, FailuresShowTheMessageAndKeepTheExecutable) {
    Key other;
    // Each failure has to reach the user as one warning naming its cause. The "tampered" signature
    // comes from the right key but covers one byte more than is served, so the key id matches and
    // the file check is what fails.
    struct Case {
        const char* name;
        std::string signature;
        std::string file;
        std::string error; // empty: the 404 text
    } cases[] = {
        {"another key", other.sign(release_bytes), "/rel/tovrin",
         "the signature was made with another key"},
        {"tampered", key.sign(release_bytes + "x"), "/rel/tovrin",
         "the signature does not match the file"},
        {"404", key.sign(release_bytes), "/rel/missing", ""},
        {"wrong key id",
         edit_sig(key.sign(release_bytes), 1,
                  [](std::string& l) {
                      // Byte 3 lies in the key id. The signature was made by the right key, yet
                      // the id alone brings the answer that another key was used.
                      std::string raw = unb64(l);
                      raw[3] ^= 1;
                      l = b64(raw);
                  }),
         "/rel/tovrin", "the signature was made with another key"},
        {"broken trusted comment",
         edit_sig(key.sign(release_bytes), 2, [](std::string& l) { l += "x"; }), "/rel/tovrin",
         "the trusted comment signature does not match"},
    };
    for (auto& c : cases) {
        // Each case needs its own server: the manifest differs, and routes cannot be added once a
        // server is running.
        HttpServer server;
        server.serve("/rel/tovrin", release_bytes);
        server.serve(
            "/dl/latest.json",
            json{{"version", "2.0.0"}, {"url", server.base() + c.file}, {"signature", c.signature}}
                .dump());
        server.start();
        // Brings a fresh promise and empty lists; the previous promise has already been set.
        boxes = Boxes();
        boxes.answer = true;
        auto s = setup();
        s.endpoint = server.base() + "/dl/latest.json";
        run_and_wait(s);
        ASSERT_EQ(boxes.warned.size(), 1u) << c.name;
        // The 404 text contains the address of this case's server, so it can be put together only
        // here.
        std::string error =
            c.error.empty() ? server.base() + c.file + ": HTTP 404 Not Found" : c.error;
        EXPECT_EQ(boxes.warned[0], failure_text(error)) << c.name;
        EXPECT_FALSE(restarted);
        EXPECT_EQ(read_text(exe), "old executable") << c.name;
    }
}

// A check the user asked for has to answer in every case, unlike the automatic one.
TEST_F(Updating, OnDemandSaysWhenNothingIsNewerOrTheCheckFailed) {
    http.serve("/dl/latest.json", R"({"version":"1.2.8","url":"u","signature":"s"})");
    http.start();
    struct Case {
        const char* name;
        std::string endpoint;
        // Points at the list that should receive the message, so one loop can check notices and
        // warnings alike.
        std::vector<std::string> Boxes::*shown;
        // Just the beginning is compared, because a failed check adds the error's own wording
        // after it.
        std::string text_start;
    } cases[] = {
        {"current", http.base() + "/dl/latest.json", &Boxes::informed,
         "У вас последняя версия Tovrin (1.2.8)."},
        {"unreachable", "http://127.0.0.1:1/dl/latest.json", &Boxes::warned,
         "Не получилось проверить обновления: "},
        {"bad manifest", http.base() + "/missing.json", &Boxes::warned,
         "Не получилось проверить обновления: "},
    };
    for (auto& c : cases) {
        boxes = Boxes();
        auto s = setup();
        s.endpoint = c.endpoint;
        // A new object for each case starts with no check running, so check_now has to accept the
        // call.
        UpdateOnDemand demand(runtime, s);
        ASSERT_TRUE(demand.check_now()) << c.name;
        wait_settled();
        ASSERT_EQ((boxes.*c.shown).size(), 1u) << c.name;
        EXPECT_TRUE((boxes.*c.shown)[0].starts_with(c.text_start)) << (boxes.*c.shown)[0];
        EXPECT_TRUE(boxes.asked.empty()) << c.name;
    }
}

TEST_F(Updating, OnDemandIgnoresASecondClickWhileOneRuns) {
    offer("1.3.0", key.sign(release_bytes));
    http.start();
    // The first prompt stays unanswered, so that check is still in progress when wait_settled
    // returns.
    boxes.hold = true;
    UpdateOnDemand demand(runtime, setup());
    ASSERT_TRUE(demand.check_now());
    wait_settled();
    EXPECT_FALSE(demand.check_now()); // the prompt is still open
    // The first prompt used up the old promise. The new one has to be in place before the answer
    // below allows another check to start.
    boxes.settled = std::promise<void>();
    // exchange empties open_prompt before the callback runs, so the slot is free for the next
    // prompt. Answering a parked prompt does not touch settled.
    std::exchange(boxes.open_prompt, nullptr)(false);
    // Accepted straight after the answer, with no wait between, so the mark of a running check has
    // to be cleared by the time the callback returns.
    ASSERT_TRUE(demand.check_now());
    wait_settled();
    // Two prompts for three clicks: the refused one asked nothing.
    EXPECT_EQ(boxes.asked, std::vector<std::string>(2, prompt_text("1.3.0")));
    // Answers the second prompt as well, so no check is left open when demand is destroyed.
    std::exchange(boxes.open_prompt, nullptr)(false);
}

// A packaged build's failures before and at PackageKit: the box names the reason, nothing
// is installed and the downloaded package is gone. No system bus answers here.
TEST_F(Updating, PackageFailuresLeaveNothingBehind) {
    // XDG_DATA_HOME moves the download folder into the test's own directory, where it can be
    // inspected. The bus address names a socket that does not exist, so reaching PackageKit fails
    // whatever runs on the machine. Both variables hold for the whole process and are unset at the
    // end.
    const fs::path data = dir / "data";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
    Key other;
    struct Case {
        const char* name;
        std::string signature;
        // The bus library's own message follows this beginning, so the full text is not compared.
        std::string reason_start;
    } cases[] = {
        {"bad signature", other.sign(release_bytes), "the signature was made with another key"},
        {"no PackageKit", key.sign(release_bytes), "установщик PackageKit не ответил"},
    };
    for (auto& c : cases) {
        HttpServer server;
        // The bytes are not a real package, which makes no difference: one case stops at the
        // signature and the other at the bus, both before anything is installed.
        server.serve("/rel/tovrin.deb", release_bytes);
        server.serve(
            "/dl/latest.json",
            json{{"version", "2.0.0"},
                 {"platforms",
                  {{"linux-x86_64-deb",
                    {{"url", server.base() + "/rel/tovrin.deb"}, {"signature", c.signature}}}}}}
                .dump());
        server.start();
        boxes = Boxes();
        boxes.answer = true;
        auto s = setup();
        // Makes the -deb entry acceptable; the manifest offers no other, so without this the
        // release would be refused before any prompt.
        s.packaged = true;
        s.endpoint = server.base() + "/dl/latest.json";
        run_and_wait(s);
        ASSERT_EQ(boxes.warned.size(), 1u) << c.name;
        EXPECT_TRUE(boxes.warned[0].starts_with("Не получилось обновить: " + c.reason_start))
            << boxes.warned[0];
        EXPECT_FALSE(restarted) << c.name;
        EXPECT_EQ(read_text(exe), "old executable") << c.name;
        // The folder may not exist, or may be left empty once the package has been removed; both
        // mean that nothing stayed behind.
        const fs::path downloads = data / "ru.tovrin.app" / "bin";
        EXPECT_TRUE(!fs::exists(downloads) || fs::is_empty(downloads)) << c.name;
    }
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ::unsetenv("XDG_DATA_HOME");
}

/*
 * Checks how permission answers are keyed, named, stored and recovered. asking_origin reduces a
 * page address to the origin an answer is kept under, or gives none; the kind functions turn a
 * Kind into file names and Russian texts; parse_permissions and render_permissions convert the
 * file text; Store keeps the answers, saves them to a path and tells its listener about changes. A
 * looked-up answer has three states: true for granted, false for denied and nullopt for none
 * remembered.
 */
#include "permission/asking.hpp"
#include "permission/kinds.hpp"
#include "permission/permissions_file.hpp"
#include "permission/store.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

using namespace tovrin;
using namespace tovrin::permission;

TEST(PermissionAsking, OnlyAPageThatMayCallCommandsAsksUnderItsOrigin) {
    // The origin is normalised: the host is lowercased, the default port 443 is dropped, and path,
    // query and fragment are cut, so one site has one key. Plain http on the main host, its www
    // name and another port get no origin.
    struct Case {
        const char* page;
        std::optional<std::string> origin;
    };
    const Case cases[] = {
        {"http://localhost:3100/", "http://localhost:3100"},
        {"http://localhost:3100/e2e/page.html?x=1#y", "http://localhost:3100"},
        {"https://tovrin.ru/", "https://tovrin.ru"},
        {"https://tovrin.ru:443/app", "https://tovrin.ru"},
        {"https://TOVRIN.RU/", "https://tovrin.ru"},
        {"http://tovrin.ru/", std::nullopt},
        {"https://www.tovrin.ru/", std::nullopt},
        {"https://tovrin.ru:8443/", std::nullopt},
        {"http://localhost:3101/", std::nullopt},
        {"http://127.0.0.1:3101/frame/x", std::nullopt},
        {"https://example.com/", std::nullopt},
        {"about:blank", std::nullopt},
        {"tovrin://offline/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(asking_origin(c.page), c.origin) << c.page;
}

TEST(PermissionKinds, NamesTheBarAndThePanelUse) {
    struct Case {
        Kind kind;
        const char *file, *prompt, *granted_row, *denied_row;
    };
    const Case cases[] = {
        {Kind::notifications, "notifications",
         "Сервис Tovrin просит разрешение: показывать уведомления.", "Уведомления — разрешено",
         "Уведомления — запрещено"},
        {Kind::geolocation, "geolocation",
         "Сервис Tovrin просит разрешение: определять ваше местоположение.",
         "Местоположение — разрешено", "Местоположение — запрещено"},
        {Kind::camera, "camera", "Сервис Tovrin просит разрешение: использовать камеру.",
         "Камера — разрешено", "Камера — запрещено"},
        {Kind::microphone, "microphone", "Сервис Tovrin просит разрешение: использовать микрофон.",
         "Микрофон — разрешено", "Микрофон — запрещено"},
        {Kind::camera_microphone, "camera-microphone",
         "Сервис Tovrin просит разрешение: использовать камеру и микрофон.",
         "Камера и микрофон — разрешено", "Камера и микрофон — запрещено"},
        {Kind::clipboard_read, "clipboard-read",
         "Сервис Tovrin просит разрешение: читать буфер обмена.", "Буфер обмена — разрешено",
         "Буфер обмена — запрещено"},
    };
    // A kind added to all_kinds without a row here fails at once.
    ASSERT_EQ(std::size(cases), all_kinds.size());
    for (const auto& c : cases) {
        EXPECT_EQ(file_name(c.kind), c.file);
        // The file name has to lead back to the same kind, or a saved answer could not be loaded.
        EXPECT_EQ(kind_named(c.file), c.kind);
        EXPECT_EQ(prompt_text(c.kind), c.prompt);
        EXPECT_EQ(row_text(c.kind, true), c.granted_row);
        EXPECT_EQ(row_text(c.kind, false), c.denied_row);
    }
    EXPECT_EQ(kind_named("Notifications"), std::nullopt);
    // The first argument is the microphone and the second the camera, as the two single cases
    // show.
    EXPECT_EQ(media_kind(true, true), Kind::camera_microphone);
    EXPECT_EQ(media_kind(false, true), Kind::camera);
    EXPECT_EQ(media_kind(true, false), Kind::microphone);
    EXPECT_EQ(media_kind(false, false), std::nullopt);
}

TEST(PermissionsFile, LoadsExactlyItsShape) {
    // One unknown kind or answer refuses the whole text instead of being skipped, so removing or
    // renaming a kind would make older files that hold it unreadable.
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"empty object", "{}", true},
        {"both answers",
         R"({"http://localhost:3100":{"notifications":"granted","geolocation":"denied"}})", true},
        {"every kind",
         R"({"o":{"notifications":"granted","geolocation":"granted","camera":"denied","microphone":"granted","camera-microphone":"denied","clipboard-read":"granted"}})",
         true},
        {"unknown kind", R"({"o":{"midi":"granted"}})", false},
        {"answer as bool", R"({"o":{"notifications":true}})", false},
        {"other answer", R"({"o":{"notifications":"prompt"}})", false},
        {"origin not object", R"({"o":["notifications"]})", false},
        {"array top", "[]", false},
        {"truncated", R"({"o":{"notifications":"granted"})", false},
        {"empty text", "", false},
        {"invalid utf8", "{\"\xff\":{}}", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_permissions(c.text).has_value(), c.ok) << c.name;
}

TEST(PermissionsFile, RoundTripsAndLeavesEmptyOriginsOut) {
    // The second origin has no answers and is not written, so one origin comes back out of two.
    Answers answers{{"https://tovrin.ru", {{Kind::notifications, true}, {Kind::camera, false}}},
                    {"http://localhost:3100", {}}};
    auto back = parse_permissions(render_permissions(answers));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), 1u);
    EXPECT_EQ(back->at("https://tovrin.ru"), answers.at("https://tovrin.ru"));
}

TEST(PermissionStore, RemembersForgetsAndSavesEachChange) {
    test::TempDir dir;
    // The subdirectory does not exist yet, so saving has to create it.
    const auto file = dir / "ru.tovrin.app/permissions.json";
    const std::string origin = "http://localhost:3100";
    int changes = 0;
    {
        // The inner scope ends this store before the file is read again, so the later values can
        // come only from disk.
        Store store(file);
        store.listen([&] { ++changes; });
        EXPECT_EQ(store.answer(origin, Kind::notifications), std::nullopt);
        store.remember(origin, Kind::notifications, true);
        store.remember(origin, Kind::geolocation, false);
        store.remember("https://tovrin.ru", Kind::geolocation, true);
        store.forget(origin, Kind::camera); // nothing to forget: no save, no call
    }
    EXPECT_EQ(changes, 3);
    Store again(file);
    EXPECT_EQ(again.answer(origin, Kind::notifications), true);
    // A remembered denial compares equal to false; an empty optional would not.
    EXPECT_EQ(again.answer(origin, Kind::geolocation), false);
    EXPECT_EQ(again.answer("https://tovrin.ru", Kind::geolocation), true);
    EXPECT_EQ(again.answer("https://tovrin.ru", Kind::notifications), std::nullopt);
    again.forget(origin, Kind::notifications);
    again.forget(origin, Kind::geolocation);
    // With its last answer forgotten the origin is gone from the file too, which a fresh Store
    // shows.
    EXPECT_EQ(Store(file).answers().count(origin), 0u);
    // A finished save leaves no temporary file beside the real one.
    EXPECT_FALSE(std::filesystem::exists(dir / "ru.tovrin.app/permissions.tmp"));
}

TEST(PermissionStore, ABrokenFileIsKeptAsideAndTakenAsEmpty) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"not JSON", "{\"http://localhost:3100\":{\"notifications\":"},
        {"wrong shape", R"({"http://localhost:3100":{"notifications":1}})"},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const auto file = dir / "permissions.json";
        test::write_text(file, c.text);
        // Construction reads the file and, when it does not parse, moves it to the .bad name: the
        // checks below find nothing at the old path and the same bytes at the new one.
        Store store(file);
        EXPECT_TRUE(store.answers().empty()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(file)) << c.name;
        EXPECT_EQ(test::read_text(dir / "permissions.json.bad"), c.text) << c.name;
        // The next answer starts a new file; the broken one stays as it was.
        store.remember("http://localhost:3100", Kind::notifications, false);
        EXPECT_EQ(Store(file).answer("http://localhost:3100", Kind::notifications), false)
            << c.name;
        EXPECT_EQ(test::read_text(dir / "permissions.json.bad"), c.text) << c.name;
    }
}

TEST(PermissionStore, NoFileMeansAnswersForThisRunOnly) {
    // With nullopt in place of a path there is nothing to load or save, yet remember and answer
    // must work the same from memory.
    Store store(std::nullopt);
    store.remember("http://localhost:3100", Kind::clipboard_read, true);
    EXPECT_EQ(store.answer("http://localhost:3100", Kind::clipboard_read), true);
}

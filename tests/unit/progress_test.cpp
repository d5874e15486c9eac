#include "agent/download.hpp"
#include "core/progress.hpp"
#include "http_server.hpp"
#include "platform/fetch.hpp"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace tovrin;
using namespace std::chrono_literals;

namespace {

// One flat record serves all three callbacks: text holds the label for "started" and the error for
// "finished", while the counts carry meaning for "advanced" alone.
struct Event {
    std::string kind;
    uint64_t id;
    std::string text;
    uint64_t received = 0;
    std::optional<uint64_t> total;
};

class RecordingSink : public ProgressSink {
public:
    // A raw pointer to this object is registered, so it must outlive the reports made while it is
    // installed. The destructor puts null back, which leaves no dangling sink for the next test.
    RecordingSink() { set_progress_sink(this); }
    ~RecordingSink() override { set_progress_sink(nullptr); }
    void started(uint64_t id, const std::string& label) override {
        add({"started", id, label, 0, std::nullopt});
    }
    void advanced(uint64_t id, uint64_t received, std::optional<uint64_t> total) override {
        add({"advanced", id, "", received, total});
    }
    void finished(uint64_t id, const std::string& error) override {
        add({"finished", id, error, 0, std::nullopt});
    }
    // The copy is made under the lock, so a test can walk it even if another thread appends
    // meanwhile.
    std::vector<Event> events() {
        std::lock_guard g(lock_);
        return events_;
    }

private:
    void add(Event e) {
        std::lock_guard g(lock_);
        events_.push_back(std::move(e));
    }
    std::mutex lock_;
    std::vector<Event> events_;
};

} // namespace

TEST(Progress, Texts) {
    // Units step by 1024 and take a decimal comma: 1536 / 1024 prints as 1,5 КБ. A total of 0 is
    // printed like an absent one, since no percentage can be computed from it.
    struct Case {
        uint64_t received;
        std::optional<uint64_t> total;
        const char* expect;
    } cases[] = {
        {0, 1000, "Загрузка: 0 Б из 1000 Б (0 %)"},
        {512, std::nullopt, "Загрузка: 512 Б"},
        {1536, 0, "Загрузка: 1,5 КБ"},
        {5 << 20, 20 << 20, "Загрузка: 5,0 МБ из 20,0 МБ (25 %)"},
        {3ull << 30, 4ull << 30, "Загрузка: 3,0 ГБ из 4,0 ГБ (75 %)"},
        // A server that sends more than it announced never shows past 100 %.
        {2000, 1000, "Загрузка: 1000 Б из 1000 Б (100 %)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progress_text("Загрузка", c.received, c.total), c.expect) << c.received;
    EXPECT_EQ(progress_failure_text("Загрузка агента Tovrin", "сеть: refused"),
              "Загрузка агента Tovrin не удалась: сеть: refused");
    // PackageKit counts in percent, and says 101 while it cannot tell.
    EXPECT_EQ(progress_percent_text("Установка", 35), "Установка: 35 %");
    EXPECT_EQ(progress_percent_text("Установка", 101), "Установка");
}

TEST(Progress, ThrottleLetsTenASecond) {
    ProgressThrottle t;
    // Times are built by hand from the clock's epoch, so the test waits for nothing and does not
    // depend on machine speed.
    const auto t0 = ProgressThrottle::Clock::time_point{};
    struct Step {
        std::chrono::milliseconds at;
        bool due;
    } steps[] = {{0ms, true},    {1ms, false},  {99ms, false}, {100ms, true},
                 {150ms, false}, {205ms, true}, {1000ms, true}};
    // The gap is counted from the last call that was let through, not from the last call made: 100
    // passes although 99 was asked just before, 150 is 50 ms after it and refused, 205 is 105 ms
    // after it and passes.
    for (const auto& s : steps)
        EXPECT_EQ(t.due(t0 + s.at), s.due) << s.at.count();
}

TEST(Progress, NoSinkOrNoLabelReportsNothing) {
    {
        // Built before the sink exists: a label alone does not make a report active.
        ProgressReport off("Загрузка");
        EXPECT_FALSE(off.active());
    }
    RecordingSink sink;
    {
        // With a sink installed, an empty label still turns the report off. The events are read
        // after this scope closes, so the end of the report must be silent too.
        ProgressReport unlabelled("");
        EXPECT_FALSE(unlabelled.active());
        unlabelled.advance(10, 20);
    }
    EXPECT_TRUE(sink.events().empty());
}

// A slow body: fetch_bytes reports rising counts with the announced total, throttled,
// then success; a failing fetch ends its report with the fetch's own error text.
TEST(Progress, FetchReportsTransfer) {
    test::HttpServer http;
    const size_t size = 64 * 1024, chunk = 4096;
    http.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(size, "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& out) {
                                     std::this_thread::sleep_for(40ms);
                                     std::string part(std::min(chunk, size - offset), 'x');
                                     out.write(part.data(), part.size());
                                     return true;
                                 });
    });
    http.serve("/missing", "", 404);
    http.start();
    RecordingSink sink;

    const auto t0 = std::chrono::steady_clock::now();
    auto body = platform::fetch_bytes(http.base() + "/slow", "Загрузка набора «ffmpeg»");
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(body->size(), size);
    auto events = sink.events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().kind, "started");
    EXPECT_EQ(events.front().text, "Загрузка набора «ffmpeg»");
    EXPECT_EQ(events.back().kind, "finished");
    EXPECT_EQ(events.back().text, "");
    uint64_t last = 0;
    size_t advanced = 0;
    for (const auto& e : events) {
        EXPECT_EQ(e.id, events.front().id);
        if (e.kind != "advanced")
            continue;
        ++advanced;
        EXPECT_GT(e.received, last);
        EXPECT_EQ(e.total, std::optional<uint64_t>(size));
        last = e.received;
    }
    EXPECT_GE(advanced, 2u);
    EXPECT_LE(advanced, static_cast<size_t>(elapsed / progress_interval) + 1);

    auto missing = platform::fetch_bytes(http.base() + "/missing", "Загрузка агента Tovrin");
    ASSERT_FALSE(missing);
    events = sink.events();
    EXPECT_EQ(events.back().kind, "finished");
    EXPECT_EQ(events.back().text, missing.error());
    EXPECT_NE(events.back().id, events.front().id);
}

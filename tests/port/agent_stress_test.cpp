// Runners killed under load, and start/stop and pick/forget churn: every call answered
// in time, nothing left behind. scripts/stress runs them at full size (see stress.hpp).
// No tool is fetched: the tool folders are present already.
#include "agent/agent_state.hpp"
#include "agent/download.hpp"
#include "app_fixture.hpp"
#include "stress.hpp"

#include <chrono>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <signal.h>
#include <sstream>
#include <thread>

using namespace tovrin;
using namespace tovrin::agent;
using namespace tovrin::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// For /proc/self/fd the count includes the descriptor the iteration itself holds open. It is there
// in every reading, so comparisons between readings still hold.
long count_entries(const char* dir) {
    long n = 0;
    for (auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++n;
    }
    return n;
}

// Finds children by scanning /proc for processes whose parent is this one. A child that has exited
// but has not been reaped still has an entry and is counted. Entries without a readable stat file,
// among them processes that end during the scan, are skipped.
long child_processes() {
    long n = 0;
    const std::string self = std::to_string(::getpid());
    for (auto& e : fs::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...
        auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        // The command name may itself contain spaces or parentheses, so parsing resumes after the
        // last one: "12 (a) b) S 7" leaves "S 7", that is, the state and then the parent.
        std::istringstream rest(line.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        n += ppid == self;
    }
    return n;
}

// Reads the resident memory from a line such as "VmRSS:   5120 kB": stol skips the leading blanks
// and stops at the unit, giving 5120. The result is 0 if there is no such line.
long rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return 0;
}

// A snapshot of what a leaked runner would raise; two snapshots are equal only if all three
// numbers agree.
struct Counts {
    long fds, threads, children;
    bool operator==(const Counts&) const = default;
};

Counts counts() {
    return {count_entries("/proc/self/fd"), count_entries("/proc/self/task"), child_processes()};
}

std::string text_of(const Counts& c) {
    return std::to_string(c.fds) + " fds, " + std::to_string(c.threads) + " threads, " +
           std::to_string(c.children) + " children";
}

// The counts once two readings 50 ms apart agree (threads and children end a little
// after the runners they served), for at most 5 s.
Counts steady_counts() {
    Counts last = counts();
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(50ms);
        Counts now = counts();
        if (now == last)
            return now;
        last = now;
    }
    // If no two neighbouring readings agree in time, the last one is returned all the same.
    return last;
}

// Waits until `settled` holds of the counts, for at most 5 s; returns the last counts.
template <class F> Counts counts_when(F settled) {
    // A timeout is not reported, so callers have to test the returned counts themselves, as both
    // tests below do.
    Counts now = counts();
    for (int i = 0; i < 500 && !settled(now); ++i) {
        std::this_thread::sleep_for(10ms);
        now = counts();
    }
    return now;
}

class AgentStress : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<App> app;

    void SetUp() override {
        ::setenv("TOVRIN_DEV", "1", 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::setenv("TOVRIN_BRIDGE_BIN", FAKE_RUNNER_BIN, 1);
        ::unsetenv("FAKE_RUNNER");
        auto bin = download_directory();
        ASSERT_TRUE(bin);
        for (const char* tool : {"ffmpeg", "fonts"})
            write_text(*bin / tool / ".ok", "ready");
        app = std::make_unique<App>();
    }
    std::string folder(const std::string& name) {
        fs::create_directories(dir / name);
        return app->register_dir(dir / name);
    }
    commands::Outcome start(const std::string& id) {
        return app->invoke("agent_start", app->args({{"id", id}}));
    }
    commands::Outcome start_clips(const std::string& id) {
        return app->invoke("agent_clips_start", app->args({{"id", id}}));
    }
    void stop_all(const std::vector<std::string>& ids) {
        for (const auto& id : ids)
            app->invoke("agent_stop", app->args({{"id", id}}));
        app->invoke("agent_clips_stop", app->args());
    }
    pid_t runner_pid(int slot, const std::vector<std::string>& ids) {
        if (slot == static_cast<int>(ids.size())) {
            std::lock_guard g(app->agent.clips_lock);
            return app->agent.clips ? app->agent.clips->pid() : -1;
        }
        std::lock_guard g(app->agent.runners_lock);
        return app->agent.runners.at(ids[slot])->pid();
    }
};

} // namespace

TEST_F(AgentStress, RunnerFaultsUnderLoad) {
    const long total = stress_size(500, 20000);
    const long in_flight = stress_size(50, 500);
    const int kills = static_cast<int>(stress_size(5, 100));
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(folder("agent" + std::to_string(i)));
    // Warm-up: the pools and the first runners' threads exist before the counts are taken.
    for (const auto& id : ids)
        ASSERT_TRUE(start(id));
    ASSERT_TRUE(start_clips(ids[0]));
    stop_all(ids);
    const Counts before = steady_counts();

    for (const auto& id : ids)
        ASSERT_TRUE(start(id));
    ASSERT_TRUE(start_clips(ids[0]));

    // Death times per slot (4 agents, then clips), guarded by one lock.
    std::mutex deaths_lock;
    std::vector<std::vector<Clock::time_point>> deaths(ids.size() + 1);
    std::atomic<bool> done{false};
    std::atomic<int> killed{0};
    std::thread killer([&] {
        std::mt19937 rng(99);
        std::uniform_int_distribution<int> slot_of(0, static_cast<int>(ids.size()));
        std::uniform_int_distribution<int> pause_ms(5, 40);
        while (!done && killed < kills) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(rng)));
            int slot = slot_of(rng);
            pid_t pid = runner_pid(slot, ids);
            {
                std::lock_guard g(deaths_lock);
                ::kill(pid, SIGKILL);
                deaths[slot].push_back(Clock::now());
            }
            ++killed;
            const bool clips = slot == static_cast<int>(ids.size());
            for (int i = 0; i < 500 && runner_pid(slot, ids) == pid; ++i) {
                auto r = clips ? start_clips(ids[0]) : start(ids[slot]);
                if (runner_pid(slot, ids) == pid)
                    std::this_thread::sleep_for(2ms);
                (void)r;
            }
        }
    });

    struct Sent {
        int slot;
        Clock::time_point at;
        std::future<commands::Outcome> answer;
    };
    std::deque<Sent> waiting;
    long answered = 0, stopped = 0, wrong = 0;
    Clock::duration worst_after_death{};
    auto collect = [&](Sent& s) {
        if (s.answer.wait_for(30s) != std::future_status::ready) {
            ++wrong;
            ADD_FAILURE() << "a call hung";
            return;
        }
        commands::Outcome o = s.answer.get();
        const auto end = Clock::now();
        bool is_stopped = false;
        if (o) {
            json v = json::parse(o->data);
            is_stopped = v == stopped_answer();
            if (!is_stopped && !v.contains("req"))
                ++wrong;
        } else {
            static const std::set<std::string> known = {"agent stopped", "clips stopped"};
            is_stopped = known.contains(o.error());
            if (!is_stopped) {
                ++wrong;
                ADD_FAILURE() << o.error();
            }
        }
        ++answered;
        if (!is_stopped)
            return;
        ++stopped;
        std::lock_guard g(deaths_lock);
        auto from = s.at;
        for (auto t : deaths[s.slot])
            if (t <= end && t > from)
                from = t;
        worst_after_death = std::max(worst_after_death, end - from);
    };
    const auto t0 = Clock::now();
    // The load goes on until every kill has landed.
    long sent = 0;
    for (; sent < total || killed < kills; ++sent) {
        if (static_cast<long>(waiting.size()) >= in_flight) {
            collect(waiting.front());
            waiting.pop_front();
        }
        const int slot = static_cast<int>(sent % (ids.size() + 1));
        const bool clips = slot == static_cast<int>(ids.size());
        commands::Invocation inv =
            clips
                ? commands::Invocation{"agent_clips_call", app->args({{"req", {{"n", sent}}}}), {}}
                : commands::Invocation{
                      "agent_call", app->args({{"id", ids[slot]}, {"req", {{"n", sent}}}}), {}};
        waiting.push_back({slot, Clock::now(), app->start(std::move(inv))->get_future()});
    }
    for (auto& s : waiting)
        collect(s);
    done = true;
    killer.join();
    const auto seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    stop_all(ids);
    const Counts after = counts_when([&](const Counts& c) { return c == before; });

    const long worst_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(worst_after_death).count();
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f", static_cast<double>(sent) / seconds);
    stress_figure("4 runner faults under load",
                  std::to_string(sent) + " calls, " + std::to_string(in_flight) + " in flight, " +
                      std::to_string(killed.load()) + " kills",
                  std::to_string(answered) + " answered (" + std::to_string(stopped) +
                      " stopped), " + std::to_string(wrong) + " wrong; " + rate +
                      " calls/s; worst answer after death " + std::to_string(worst_ms) +
                      " ms; after: " + text_of(after) + " (before: " + text_of(before) + ")");
    EXPECT_GE(sent, total);
    EXPECT_EQ(answered, sent);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(killed.load(), kills);
    EXPECT_LE(worst_after_death, 1s);
    EXPECT_EQ(after, before) << text_of(after) << " vs " << text_of(before);
}

TEST_F(AgentStress, StartStopAndPickForgetChurn) {
    const int cycles = static_cast<int>(stress_size(20, 1000));
    const int warm_up = static_cast<int>(stress_size(5, 100));
    const std::string id = folder("churn");
    fs::create_directories(dir / "picked");
    Counts warm{};
    long warm_rss = 0;
    for (int i = 0; i < cycles; ++i) {
        if (i == warm_up) {
            warm = steady_counts();
            warm_rss = rss_kib();
        }
        ASSERT_TRUE(start(id));
        ASSERT_EQ(app->invoke("agent_stop", app->args({{"id", id}}))->data, "null");

        auto picking = app->start(commands::Invocation{"folder_pick", app->args(), {}});
        for (int w = 0; w < 5000 && app->dialog.open_count() < 1; ++w)
            std::this_thread::sleep_for(100us);
        ASSERT_EQ(app->dialog.open_count(), 1u);
        app->dialog.answer(std::optional<fs::path>(dir / "picked"));
        auto picked = picking->get_future().get();
        ASSERT_TRUE(picked);
        const std::string picked_id = json::parse(picked->data)["id"];
        ASSERT_EQ(app->invoke("folder_forget", app->args({{"id", picked_id}}))->data, "null");
    }
    auto within = [](long now, long base) { return now <= base + base / 20; };
    const Counts end = counts_when([&](const Counts& c) {
        return within(c.fds, warm.fds) && within(c.threads, warm.threads) &&
               c.children <= warm.children;
    });
    const long end_rss = rss_kib();
    stress_figure("5 start/stop and pick/forget churn",
                  std::to_string(cycles) + " + " + std::to_string(cycles) + " cycles",
                  "after warm-up: " + text_of(warm) + ", " + std::to_string(warm_rss) +
                      " KiB; end: " + text_of(end) + ", " + std::to_string(end_rss) + " KiB");
    EXPECT_TRUE(within(end.fds, warm.fds)) << text_of(end) << " vs " << text_of(warm);
    EXPECT_TRUE(within(end.threads, warm.threads)) << text_of(end) << " vs " << text_of(warm);
    EXPECT_LE(end.children, warm.children);
    // A few cycles say nothing about memory; the full run does.
    if (stress_full()) {
        EXPECT_TRUE(within(end_rss, warm_rss)) << end_rss << " KiB vs " << warm_rss << " KiB";
    }
}

// The listener store: drops made while listeners run, and drops racing a notice.
#include "core/listeners.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>

using tovrin::Listeners;

TEST(Listeners, ChangesMadeWhileListenersRun) {
    Listeners<> listeners;
    std::string heard;
    Listeners<>::Id first = 0, second = 0;
    // The captured string is the listener's own state: it must outlive its call even
    // though the listener drops itself.
    auto tag = std::make_shared<std::string>("a");
    first = listeners.add([&, tag] {
        listeners.drop(first);
        heard += *tag;
    });
    second = listeners.add([&] {
        heard += "b";
        if (heard == "ab")
            listeners.add([&] { heard += "c"; });
    });
    const Listeners<>::Id third = listeners.add([&] { heard += "d"; });
    listeners.add([&] { listeners.drop(third); });
    tag.reset();
    listeners.notify();
    EXPECT_EQ(heard, "abd") << "a dropped itself, b added c, which waits for the next notice";
    heard.clear();
    listeners.notify();
    EXPECT_EQ(heard, "bc") << "the last one dropped d";
    listeners.drop(second);
    heard.clear();
    listeners.notify();
    EXPECT_EQ(heard, "c");
}

TEST(Listeners, NoCallAfterDropReturns) {
    Listeners<int> listeners;
    std::atomic<bool> dropped{false};
    std::atomic<int> late{0};
    const auto id = listeners.add([&](int) {
        if (dropped)
            ++late;
    });
    std::jthread notifier([&](std::stop_token stop) {
        while (!stop.stop_requested())
            listeners.notify(1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    listeners.drop(id);
    dropped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    notifier.request_stop();
    notifier.join();
    EXPECT_EQ(late, 0);
}

#include "BrimtoneAudio/AudioGraph.hpp"
#include "BrimtoneAudio/ManualDriver.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace brimtone::audio {
namespace {

// A driver announces on a thread of its own while its owner sets and
// removes its listener, as the player does when it is made and when it goes:
// once setListener returns, the listener it replaced is never called again.
TEST(OutputDriverTest, AListenerReplacedWhileTheDriverAnnouncesIsNotCalledAfterwards) {
    AudioGraph graph;
    ManualDriver driver(graph);
    std::atomic<bool> finished{false};
    std::atomic<int> announced{0};
    std::thread announcer([&] {
        while (!finished.load()) {
            driver.change(DeviceChange::defaultDevice);
            ++announced;
        }
    });

    int lateCalls = 0;
    for (int round = 0; round < 2000; ++round) {
        std::atomic<bool> replaced{false};
        std::atomic<int> callsAfter{0};
        driver.setListener([&](DeviceChange) {
            if (replaced.load()) ++callsAfter;
        });
        // Some announcements reach this listener before it goes.
        const int before = announced.load();
        while (announced.load() < before + 2) std::this_thread::yield();
        driver.setListener(nullptr);
        replaced.store(true);
        lateCalls += callsAfter.load();
    }
    finished.store(true);
    announcer.join();
    EXPECT_EQ(lateCalls, 0);
}

}  // namespace
}  // namespace brimtone::audio

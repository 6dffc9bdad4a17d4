#pragma once
// A driver without a sound card: the caller renders the graph by hand, and
// sets the devices, the default and a failing start as a test needs them.

#include "BrimtoneAudio/AudioGraph.hpp"
#include "BrimtoneAudio/OutputDriver.hpp"

#include <functional>

namespace brimtone::audio {

class ManualDriver final : public OutputDriver {
public:
    explicit ManualDriver(AudioGraph& graph) : graph_(graph) {}

    bool start() override;
    void stop() override { running_ = false; }
    bool isRunning() const override { return running_; }
    std::vector<OutputDevice> devices() override { return deviceList; }
    std::optional<std::uint32_t> defaultDevice() override { return defaultId; }
    std::optional<std::uint32_t> currentDevice() override { return current; }
    void setCurrentDevice(std::uint32_t id) override;
    double latency() const override { return running_ ? latencySeconds : 0.0; }
    double discardable() const override { return running_ ? latencySeconds - deviceSeconds : 0.0; }
    void holdAhead(bool playing) override {
        holding = playing;
        if (onHoldAhead) onHoldAhead();
    }
    void discardAhead() override { ++discards; }

    // Renders that many frames while running and gives them (interleaved
    // stereo); gives nothing while stopped, as a stopped output does not advance.
    std::vector<float> render(long long frames);
    std::vector<float> advance(double seconds);
    void change(DeviceChange what) const { announce(what); }

    std::vector<OutputDevice> deviceList;
    std::optional<std::uint32_t> defaultId;
    std::optional<std::uint32_t> current;
    double latencySeconds = 0;  // what latency() gives while running
    double deviceSeconds = 0;   // the part of it a discard leaves to play out
    bool holding = false;       // the last holdAhead() asked
    int discards = 0;
    bool failsToStart = false;
    // What a test has happen as the player asks the output to hold more (a
    // render, say, come between two of the player's commands).
    std::function<void()> onHoldAhead;
    int starts = 0;
    int deviceSets = 0;

private:
    AudioGraph& graph_;
    bool running_ = false;
};

}  // namespace brimtone::audio

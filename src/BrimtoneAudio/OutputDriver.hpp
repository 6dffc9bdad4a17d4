#pragma once
// Where the graph's sound goes: a driver pulls rendered frames from the graph
// and plays them on an output device, lists the devices and tells when they
// change. PulseDriver is the desktop's (PulseAudio, or PipeWire through its
// PulseAudio server); ManualDriver renders by hand for tests and benches.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brimtone::audio {

struct OutputDevice {
    std::uint32_t id = 0;  // routes the output; the record's identity
    std::string uid;       // stable across restarts: stored as the user's choice
    std::string name;      // shown in menus

    friend bool operator==(const OutputDevice&, const OutputDevice&) = default;
};

enum class DeviceChange {
    defaultDevice,  // the system's default output changed
    configuration,  // a device came or went, or the output stream was lost
};

// The playback path's timing, one copy for the player and the benches that
// measure it. A play's first frame is heard `musicStartLead` after the call;
// the output's latency is part of that, and the music's feeder gets at least
// `shortestMusicLead` to read its first frames.
inline constexpr double musicStartLead = 0.05;     // s
inline constexpr double shortestMusicLead = 0.02;  // s
// How far ahead on the graph's clock a play's first frame is placed, for an
// output that holds `outputLatency` seconds not yet heard.
inline double musicLead(double outputLatency) { return std::max(musicStartLead - outputLatency, shortestMusicLead); }
// How often the owner of a running output drains the graph's events and
// checks that the output still runs.
inline constexpr int outputPollMilliseconds = 15;

class OutputDriver {
public:
    virtual ~OutputDriver() = default;

    // Starts pulling audio from the graph; false when it cannot (no sound server).
    virtual bool start() = 0;
    // Returns once the graph is no longer rendered.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // Output-capable devices in the order the system lists them.
    virtual std::vector<OutputDevice> devices() = 0;
    virtual std::optional<std::uint32_t> defaultDevice() = 0;
    // The device the output plays to (or will, once started); none when unknown.
    virtual std::optional<std::uint32_t> currentDevice() = 0;
    // Sends the output to that device; a running output playing elsewhere may
    // stop, to play there from the next start().
    virtual void setCurrentDevice(std::uint32_t id) = 0;
    // Seconds of rendered sound not heard yet (buffered by the output and the
    // device); 0 while stopped. Any thread.
    virtual double latency() const = 0;
    // The part of latency() that discardAhead() would drop now: what the
    // output holds short of the device, whose own buffer plays out. Any thread.
    virtual double discardable() const { return latency(); }
    // While music plays the output may hold more sound ahead of the ear,
    // which a loaded machine needs; the rest of the time it holds little, so
    // that a play starts soon.
    virtual void holdAhead(bool /*playing*/) {}
    // Drops what the output holds and has not played, so that a pause is
    // heard at once.
    virtual void discardAhead() {}

    // Called on a thread of the driver; the owner hands it to its own thread.
    // The driver may be announcing while the owner sets or removes it: once
    // this returns, the listener it replaced is not called any more.
    void setListener(std::function<void(DeviceChange)> listener) {
        std::lock_guard guard(listenerLock_);
        listener_ = std::move(listener);
    }

protected:
    void announce(DeviceChange change) const {
        std::lock_guard guard(listenerLock_);
        if (listener_) listener_(change);
    }

private:
    mutable std::mutex listenerLock_;
    std::function<void(DeviceChange)> listener_;
};

}  // namespace brimtone::audio

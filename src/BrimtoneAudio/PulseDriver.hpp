#pragma once
// The desktop driver on the PulseAudio client library, which PipeWire's
// PulseAudio server answers too. Devices are the server's sinks: id = sink
// index, uid = sink name, name = its description. The graph renders in the
// library's own thread, straight into the stream's buffer. The stream plays
// on the sink it was connected to until it is stopped: the server never
// moves it, and another device takes a new stream.
//
// The connection lives in that thread too: one attempt at a time, retried
// after a pause that doubles from `firstRetry` up to `lastRetry` while no
// server answers, and at once when a play asks for sound. The device list and
// the default are kept from the server's own reports, so asking for them never
// talks to the server. A change is announced when the server reports one, when
// a connection is made, and when a live connection is lost; never for an
// attempt that fails.
//
// What is still to be heard is counted from the server's own figures for the
// stream (how far it has read, what its device holds), asked for after each
// write and carried forward at the output's rate. The library's interpolated
// stream time is not used: once it strays it holds its wrong value for the
// rest of the stream's life, for it may never run backwards.

#include "BrimtoneAudio/AudioGraph.hpp"
#include "BrimtoneAudio/OutputDriver.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace brimtone::audio {

class PulseDriver final : public OutputDriver {
public:
    struct Options {
        std::optional<std::string> server;  // a server address; none: the user's own server
        double firstRetry = 1.0;            // s after the first failed attempt
        double lastRetry = 30.0;            // s: the pause stops doubling here
    };

    explicit PulseDriver(AudioGraph& graph);
    PulseDriver(AudioGraph& graph, Options options);
    ~PulseDriver() override;

    PulseDriver(const PulseDriver&) = delete;
    PulseDriver& operator=(const PulseDriver&) = delete;

    // Without a connection, tries one at once and waits a moment for it: a
    // server that is there answers within milliseconds, an absent one fails
    // at once.
    bool start() override;
    void stop() override;
    bool isRunning() const override;
    std::vector<OutputDevice> devices() override;
    std::optional<std::uint32_t> defaultDevice() override;
    std::optional<std::uint32_t> currentDevice() override;
    void setCurrentDevice(std::uint32_t id) override;
    double latency() const override;
    double discardable() const override;
    void holdAhead(bool playing) override;
    void discardAhead() override;

    // Connection attempts made so far.
    int attempts() const { return attempts_.load(); }

private:
    struct Callbacks;
    // All of these run with the mainloop locked.
    void attempt();
    void scheduleRetry();
    void cancelRetry();
    void dropContext();
    void refresh();
    void contextChanged();
    void disconnectStream();
    void write(std::size_t bytes);
    void takeReading();
    struct Now {
        std::int64_t rendered;  // the graph's clock
        std::int64_t heard;     // the graph frame the ear is at
        std::int64_t taken;     // the graph frame the server's read pointer is at
    };
    std::optional<Now> now() const;
    // Waits until outcome() gives 1 (done) or -1 (failed); a server that does
    // not answer within `seconds` counts as failed.
    bool waitFor(double seconds, const std::function<int()>& outcome);

    AudioGraph& graph_;
    Options options_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* retry_ = nullptr;
    double pause_;            // s before the next attempt after a failure
    bool connected_ = false;  // the context is ready
    std::vector<OutputDevice> devices_;
    std::vector<OutputDevice> listing_;  // the sink list being received
    std::optional<std::string> defaultName_;
    bool listed_ = false;                  // devices_ and defaultName_ hold the server's answer
    bool configurationPending_ = false;    // announce a configuration change with the next listing
    std::optional<std::uint32_t> target_;  // the sink to play on; none: the server's default
    bool prioritised_ = false;             // the render thread asked for a higher priority
    bool holding_ = false;                 // the stream holds the longer buffer
    bool timingAsked_ = false;             // a question of the stream's timing awaits its answer
    std::atomic<int> attempts_{0};

    // What the server last said of our stream. Written on the mainloop's
    // thread, read on any.
    struct Reading {
        std::int64_t taken = 0;   // the graph frame its read pointer was at
        std::int64_t device = 0;  // frames the device held then, not heard yet
        std::uint64_t at = 0;     // when that held, µs on the library's clock
        bool moving = false;      // the server was playing our stream then
    };
    mutable std::mutex readingLock_;
    std::optional<Reading> reading_;
};

}  // namespace brimtone::audio

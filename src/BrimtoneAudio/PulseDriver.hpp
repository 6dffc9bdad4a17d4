#pragma once
// The desktop driver on the PulseAudio client library, which PipeWire's
// PulseAudio server answers too. Devices are the server's sinks: id = sink
// index, uid = sink name, name = its description. The graph renders in the
// library's own thread, straight into the stream's buffer.

#include "BrimtoneAudio/AudioGraph.hpp"
#include "BrimtoneAudio/OutputDriver.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace brimtone::audio {

class PulseDriver final : public OutputDriver {
public:
    // server: a server address, or none for the user's own server.
    explicit PulseDriver(AudioGraph& graph, std::optional<std::string> server = std::nullopt);
    ~PulseDriver() override;

    PulseDriver(const PulseDriver&) = delete;
    PulseDriver& operator=(const PulseDriver&) = delete;

    bool start() override;
    void stop() override;
    bool isRunning() const override;
    std::vector<OutputDevice> devices() override;
    std::optional<std::uint32_t> defaultDevice() override;
    std::optional<std::uint32_t> currentDevice() override;
    void setCurrentDevice(std::uint32_t id) override;

    // The output latency the server reports, in seconds; none while stopped.
    std::optional<double> latency();

private:
    struct Callbacks;
    bool connect();  // mainloop locked
    void disconnectStream();  // mainloop locked
    std::vector<OutputDevice> listSinks();  // mainloop locked
    std::optional<std::string> defaultSinkName();  // mainloop locked
    void write(std::size_t bytes);
    // Waits (mainloop locked) until outcome() gives 1 (done) or -1 (failed);
    // a server that does not answer in time counts as failed.
    bool waitFor(const std::function<int()>& outcome);

    AudioGraph& graph_;
    std::optional<std::string> server_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::optional<std::uint32_t> target_;  // the sink to play on; none: the server's default
    std::optional<std::string> knownDefault_;
};

}  // namespace brimtone::audio

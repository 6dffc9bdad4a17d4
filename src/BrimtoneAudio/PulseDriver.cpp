#include "BrimtoneAudio/PulseDriver.hpp"

#include "BrimtoneAudio/GraphRate.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace brimtone::audio {

namespace {

constexpr pa_usec_t targetLatency = 40000;  // µs of audio the server holds
constexpr pa_usec_t answerTimeout = 3000000;  // µs a server that stopped answering gets
constexpr const char* applicationName = "Brimtone";
constexpr const char* streamName = "Audition";

const pa_sample_spec graphSpec{PA_SAMPLE_FLOAT32LE, graphRate, 2};

class Lock {
public:
    explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// Runs an operation to its end; the mainloop must be locked and the
// operation's callback must signal it.
void finish(pa_threaded_mainloop* loop, pa_operation* operation) {
    if (!operation) return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    pa_operation_unref(operation);
}

struct SinkList {
    pa_threaded_mainloop* loop;
    std::vector<OutputDevice> sinks;
};

struct ServerName {
    pa_threaded_mainloop* loop;
    std::optional<std::string> defaultSink;
};

}  // namespace

struct PulseDriver::Callbacks {
    static void contextState(pa_context* context, void* user) {
        auto* driver = static_cast<PulseDriver*>(user);
        pa_threaded_mainloop_signal(driver->loop_, 0);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) driver->announce(DeviceChange::configuration);
    }
    static void streamState(pa_stream* stream, void* user) {
        auto* driver = static_cast<PulseDriver*>(user);
        pa_threaded_mainloop_signal(driver->loop_, 0);
        if (pa_stream_get_state(stream) == PA_STREAM_FAILED) driver->announce(DeviceChange::configuration);
    }
    static void streamWrite(pa_stream*, std::size_t bytes, void* user) { static_cast<PulseDriver*>(user)->write(bytes); }
    static void sink(pa_context*, const pa_sink_info* info, int last, void* user) {
        auto* list = static_cast<SinkList*>(user);
        if (last) {
            pa_threaded_mainloop_signal(list->loop, 0);
            return;
        }
        list->sinks.push_back({info->index, info->name ? info->name : "",
                               info->description ? info->description : (info->name ? info->name : "")});
    }
    static void server(pa_context*, const pa_server_info* info, void* user) {
        auto* name = static_cast<ServerName*>(user);
        if (info && info->default_sink_name) name->defaultSink = info->default_sink_name;
        pa_threaded_mainloop_signal(name->loop, 0);
    }
    static void serverChanged(pa_context*, const pa_server_info* info, void* user) {
        auto* driver = static_cast<PulseDriver*>(user);
        std::optional<std::string> now;
        if (info && info->default_sink_name) now = info->default_sink_name;
        if (now == driver->knownDefault_) return;
        driver->knownDefault_ = now;
        driver->announce(DeviceChange::defaultDevice);
    }
    static void event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t, void* user) {
        auto* driver = static_cast<PulseDriver*>(user);
        const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind != PA_SUBSCRIPTION_EVENT_CHANGE)
            driver->announce(DeviceChange::configuration);
        else if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
            if (pa_operation* operation = pa_context_get_server_info(context, &serverChanged, driver))
                pa_operation_unref(operation);
    }
    static void alarm(pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0);
    }
    static void done(pa_context*, int, void* user) {
        pa_threaded_mainloop_signal(static_cast<PulseDriver*>(user)->loop_, 0);
    }
};

PulseDriver::PulseDriver(AudioGraph& graph, std::optional<std::string> server)
    : graph_(graph), server_(std::move(server)) {
    loop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(loop_);
    Lock lock(loop_);
    connect();
}

PulseDriver::~PulseDriver() {
    {
        Lock lock(loop_);
        disconnectStream();
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_set_subscribe_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

bool PulseDriver::waitFor(const std::function<int()>& outcome) {
    // A server that is going away may take a connection and never answer:
    // the wait ends after a while, as a failure.
    const pa_usec_t deadline = pa_rtclock_now() + answerTimeout;
    pa_time_event* alarm = pa_context_rttime_new(context_, deadline, &Callbacks::alarm, loop_);
    int result = outcome();
    while (result == 0 && pa_rtclock_now() < deadline) {
        pa_threaded_mainloop_wait(loop_);
        result = outcome();
    }
    if (alarm) pa_threaded_mainloop_get_api(loop_)->time_free(alarm);
    return result == 1;
}

bool PulseDriver::connect() {
    if (context_) {
        if (pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), applicationName);
    if (!context_) return false;
    pa_context_set_state_callback(context_, &Callbacks::contextState, this);
    bool ready = pa_context_connect(context_, server_ ? server_->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    ready = ready && waitFor([this] {
        const pa_context_state_t state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(state) ? 0 : -1;
    });
    if (!ready) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
        return false;
    }
    knownDefault_ = defaultSinkName();
    pa_context_set_subscribe_callback(context_, &Callbacks::event, this);
    finish(loop_, pa_context_subscribe(
                      context_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
                      &Callbacks::done, this));
    return true;
}

bool PulseDriver::start() {
    Lock lock(loop_);
    if (stream_ && PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) return true;
    disconnectStream();  // a stream the server dropped is made anew
    if (!connect()) return false;
    stream_ = pa_stream_new(context_, streamName, &graphSpec, nullptr);
    if (!stream_) return false;
    pa_stream_set_state_callback(stream_, &Callbacks::streamState, this);
    pa_stream_set_write_callback(stream_, &Callbacks::streamWrite, this);
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(targetLatency, &graphSpec));
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    const std::string device = target_ ? std::to_string(*target_) : std::string();
    bool ready = pa_stream_connect_playback(stream_, target_ ? device.c_str() : nullptr, &attributes,
                                            PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) >= 0;
    ready = ready && waitFor([this] {
        const pa_stream_state_t state = pa_stream_get_state(stream_);
        return state == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(state) ? 0 : -1;
    });
    if (!ready) disconnectStream();
    return ready;
}

void PulseDriver::disconnectStream() {
    if (!stream_) return;
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseDriver::stop() {
    Lock lock(loop_);
    disconnectStream();
}

bool PulseDriver::isRunning() const {
    Lock lock(loop_);
    return stream_ && PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
}

void PulseDriver::write(std::size_t bytes) {
    void* data = nullptr;
    if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || !data) return;
    const std::size_t frames = bytes / (2 * sizeof(float));
    graph_.render(static_cast<float*>(data), static_cast<int>(frames));
    pa_stream_write(stream_, data, frames * 2 * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
}

std::vector<OutputDevice> PulseDriver::listSinks() {
    SinkList list{loop_, {}};
    if (context_) finish(loop_, pa_context_get_sink_info_list(context_, &Callbacks::sink, &list));
    return list.sinks;
}

std::optional<std::string> PulseDriver::defaultSinkName() {
    ServerName name{loop_, std::nullopt};
    if (context_) finish(loop_, pa_context_get_server_info(context_, &Callbacks::server, &name));
    return name.defaultSink;
}

std::vector<OutputDevice> PulseDriver::devices() {
    Lock lock(loop_);
    if (!connect()) return {};
    return listSinks();
}

std::optional<std::uint32_t> PulseDriver::defaultDevice() {
    Lock lock(loop_);
    if (!connect()) return std::nullopt;
    const std::optional<std::string> name = defaultSinkName();
    if (!name) return std::nullopt;
    for (const OutputDevice& sink : listSinks())
        if (sink.uid == *name) return sink.id;
    return std::nullopt;
}

std::optional<std::uint32_t> PulseDriver::currentDevice() {
    Lock lock(loop_);
    if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
        const std::uint32_t index = pa_stream_get_device_index(stream_);
        if (index != PA_INVALID_INDEX) return index;
    }
    return target_;
}

void PulseDriver::setCurrentDevice(std::uint32_t id) {
    Lock lock(loop_);
    target_ = id;
    if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY)
        finish(loop_, pa_context_move_sink_input_by_index(context_, pa_stream_get_index(stream_), id,
                                                          &Callbacks::done, this));
}

std::optional<double> PulseDriver::latency() {
    Lock lock(loop_);
    pa_usec_t usec = 0;
    int negative = 0;
    if (!stream_ || pa_stream_get_latency(stream_, &usec, &negative) < 0) return std::nullopt;
    return negative ? 0.0 : static_cast<double>(usec) / 1e6;
}

}  // namespace brimtone::audio

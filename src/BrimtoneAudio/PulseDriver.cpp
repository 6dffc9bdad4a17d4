#include "BrimtoneAudio/PulseDriver.hpp"

#include "BrimtoneAudio/GraphRate.hpp"

#include <pulse/pulseaudio.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace brimtone::audio {

namespace {

// The stream's buffer: what the server holds of ours, and how little it asks
// for at a time, so that the buffer stays nearly full. Short while nothing
// plays, for a quick start; long while music plays, so that a render thread
// held up by a loaded machine has plenty to spare.
constexpr pa_usec_t startingLatency = 50000;  // µs
constexpr pa_usec_t startingRequest = 10000;  // µs
constexpr pa_usec_t playingLatency = 200000;  // µs
constexpr pa_usec_t playingRequest = 20000;   // µs
constexpr double connectWait = 1.0;           // s a play waits for a server to take the connection
constexpr double streamWait = 3.0;            // s it waits for the server to set up the stream
constexpr const char* applicationName = "Brimtone";
constexpr const char* streamName = "Audition";

// The render thread runs ahead of everything else of ours: real-time when the
// system lets it, else at a raised nice level, else as it is.
constexpr int renderRealtimePriority = 5;
constexpr int renderNice = -11;

const pa_sample_spec graphSpec{PA_SAMPLE_FLOAT32LE, graphRate, 2};
constexpr std::int64_t frameBytes = 2 * sizeof(float);

std::int64_t framesIn(pa_usec_t usec) { return static_cast<std::int64_t>(usec * graphRate / PA_USEC_PER_SEC); }

class Lock {
public:
    explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

void forget(pa_operation* operation) {
    if (operation) pa_operation_unref(operation);
}

pa_time_event* timerAfter(pa_threaded_mainloop* loop, double seconds, pa_time_event_cb_t callback, void* user) {
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(seconds * 1e6));
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    return api->time_new(api, &when, callback, user);
}

pa_buffer_attr bufferFor(pa_usec_t latency, pa_usec_t request) {
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(latency, &graphSpec));
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(request, &graphSpec));
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    return attributes;
}

void raiseThisThread() {
    sched_param param{};
    param.sched_priority = renderRealtimePriority;
    // Refusals are expected for most users; the thread then plays as it is.
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) return;
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), renderNice);
}

}  // namespace

struct PulseDriver::Callbacks {
    static void contextState(pa_context*, void* user) { static_cast<PulseDriver*>(user)->contextChanged(); }
    static void streamState(pa_stream* stream, void* user) {
        auto* driver = static_cast<PulseDriver*>(user);
        pa_threaded_mainloop_signal(driver->loop_, 0);
        // A stream lost with its server is the connection's loss, announced
        // once there. One the server ended (its sink went away) is announced
        // with the listing that follows, so that the owner routes by the
        // devices as they are now.
        if (pa_stream_get_state(stream) == PA_STREAM_FAILED && driver->connected_) {
            driver->configurationPending_ = true;
            driver->refresh();
        }
    }
    static void streamWrite(pa_stream*, std::size_t bytes, void* user) {
        static_cast<PulseDriver*>(user)->write(bytes);
    }
    static void timing(pa_stream* stream, int success, void* user) {
        auto* driver = static_cast<PulseDriver*>(user);
        if (stream != driver->stream_) return;
        driver->timingAsked_ = false;
        if (success) driver->takeReading();
    }
    static void sink(pa_context*, const pa_sink_info* info, int last, void* user) {
        if (last || !info) return;
        static_cast<PulseDriver*>(user)->listing_.push_back(
            {info->index, info->name ? info->name : "",
             info->description ? info->description : (info->name ? info->name : "")});
    }
    // Answered after the sink list asked just before it: the listing is whole.
    static void server(pa_context*, const pa_server_info* info, void* user) {
        auto* driver = static_cast<PulseDriver*>(user);
        std::optional<std::string> name;
        if (info && info->default_sink_name) name = info->default_sink_name;
        const bool defaultMoved = driver->listed_ && name != driver->defaultName_;
        driver->devices_ = std::move(driver->listing_);
        driver->listing_.clear();
        driver->defaultName_ = name;
        driver->listed_ = true;
        pa_threaded_mainloop_signal(driver->loop_, 0);
        if (driver->configurationPending_) {
            driver->configurationPending_ = false;
            driver->announce(DeviceChange::configuration);
        } else if (defaultMoved) {
            driver->announce(DeviceChange::defaultDevice);
        }
    }
    static void event(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* user) {
        auto* driver = static_cast<PulseDriver*>(user);
        const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind != PA_SUBSCRIPTION_EVENT_CHANGE) {
            driver->configurationPending_ = true;
            driver->refresh();
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            driver->refresh();
        }
    }
    static void retry(pa_mainloop_api* api, pa_time_event* timer, const timeval*, void* user) {
        auto* driver = static_cast<PulseDriver*>(user);
        api->time_free(timer);
        driver->retry_ = nullptr;
        driver->attempt();
    }
    static void alarm(pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0);
    }
};

PulseDriver::PulseDriver(AudioGraph& graph) : PulseDriver(graph, Options{}) {}

PulseDriver::PulseDriver(AudioGraph& graph, Options options)
    : graph_(graph), options_(std::move(options)), pause_(options_.firstRetry) {
    loop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(loop_);
    Lock lock(loop_);
    attempt();
}

PulseDriver::~PulseDriver() {
    {
        Lock lock(loop_);
        cancelRetry();
        disconnectStream();
        dropContext();
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

// ---- the connection (mainloop locked) ----

void PulseDriver::attempt() {
    cancelRetry();
    dropContext();
    ++attempts_;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), applicationName);
    if (!context_) {
        scheduleRetry();
        return;
    }
    pa_context_set_state_callback(context_, &Callbacks::contextState, this);
    if (pa_context_connect(context_, options_.server ? options_.server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        dropContext();
        scheduleRetry();
    }
}

void PulseDriver::scheduleRetry() {
    if (retry_) return;
    retry_ = timerAfter(loop_, pause_, &Callbacks::retry, this);
    pause_ = std::min(pause_ * 2, options_.lastRetry);
}

void PulseDriver::cancelRetry() {
    if (!retry_) return;
    pa_threaded_mainloop_get_api(loop_)->time_free(retry_);
    retry_ = nullptr;
}

void PulseDriver::dropContext() {
    if (!context_) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseDriver::contextChanged() {
    pa_threaded_mainloop_signal(loop_, 0);
    switch (pa_context_get_state(context_)) {
    case PA_CONTEXT_READY:
        connected_ = true;
        pause_ = options_.firstRetry;
        pa_context_set_subscribe_callback(context_, &Callbacks::event, this);
        forget(pa_context_subscribe(
            context_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr));
        // Devices are there now that were not: the first listing says so.
        configurationPending_ = true;
        refresh();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        const bool lost = connected_;
        connected_ = false;
        listed_ = false;
        configurationPending_ = false;
        devices_.clear();
        listing_.clear();
        defaultName_.reset();
        disconnectStream();
        scheduleRetry();
        if (lost) announce(DeviceChange::configuration);
        break;
    }
    default: break;
    }
}

void PulseDriver::refresh() {
    if (!connected_) return;
    forget(pa_context_get_sink_info_list(context_, &Callbacks::sink, this));
    forget(pa_context_get_server_info(context_, &Callbacks::server, this));
}

bool PulseDriver::waitFor(double seconds, const std::function<int()>& outcome) {
    const pa_usec_t deadline = pa_rtclock_now() + static_cast<pa_usec_t>(seconds * 1e6);
    pa_time_event* alarm = timerAfter(loop_, seconds, &Callbacks::alarm, loop_);
    int result = outcome();
    while (result == 0 && pa_rtclock_now() < deadline) {
        pa_threaded_mainloop_wait(loop_);
        result = outcome();
    }
    if (alarm) pa_threaded_mainloop_get_api(loop_)->time_free(alarm);
    return result == 1;
}

// ---- the stream ----

bool PulseDriver::start() {
    Lock lock(loop_);
    if (stream_ && PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) return true;
    disconnectStream();  // a stream the server dropped is made anew
    if (!connected_) {
        // A play does not wait out the pause: it tries now.
        if (!context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) attempt();
        const bool ready = waitFor(connectWait, [this] {
            if (connected_) return 1;
            return context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ? 0 : -1;
        });
        if (!ready) return false;
    }
    stream_ = pa_stream_new(context_, streamName, &graphSpec, nullptr);
    if (!stream_) return false;
    pa_stream_set_state_callback(stream_, &Callbacks::streamState, this);
    pa_stream_set_write_callback(stream_, &Callbacks::streamWrite, this);
    holding_ = false;
    const pa_buffer_attr attributes = bufferFor(startingLatency, startingRequest);
    const std::string device = target_ ? std::to_string(*target_) : std::string();
    // The server would move a stream to a new default sink, away from the
    // one the user chose: the stream stays where it is put, and the owner
    // follows the default itself when that is the user's choice. Its timing
    // is asked for with each write (see takeReading), never interpolated by
    // the library.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    bool ready = pa_stream_connect_playback(stream_, target_ ? device.c_str() : nullptr, &attributes, flags, nullptr,
                                            nullptr) >= 0;
    ready = ready && waitFor(streamWait, [this] {
                if (!stream_) return -1;
                const pa_stream_state_t state = pa_stream_get_state(stream_);
                return state == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(state) ? 0 : -1;
            });
    if (!ready) disconnectStream();
    return ready;
}

void PulseDriver::disconnectStream() {
    {
        std::lock_guard guard(readingLock_);
        reading_.reset();
    }
    timingAsked_ = false;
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
    if (!prioritised_) {
        prioritised_ = true;
        raiseThisThread();
    }
    void* data = nullptr;
    if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || !data) return;
    const std::size_t frames = bytes / (2 * sizeof(float));
    graph_.render(static_cast<float*>(data), static_cast<int>(frames));
    pa_stream_write(stream_, data, frames * 2 * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    if (!timingAsked_) {
        pa_operation* asked = pa_stream_update_timing_info(stream_, &Callbacks::timing, this);
        timingAsked_ = asked != nullptr;
        forget(asked);
    }
}

// The server's answer places its read pointer on the graph's clock: what it
// still holds of ours is the last frames rendered, whatever a discard dropped
// before. Answers to questions asked before a discard say nothing true of the
// stream after it (the library marks them) and are passed over.
void PulseDriver::takeReading() {
    const pa_timing_info* info = pa_stream_get_timing_info(stream_);
    if (!info || info->write_index_corrupt || info->read_index_corrupt) return;
    const std::int64_t held = std::max<std::int64_t>((info->write_index - info->read_index) / frameBytes, 0);
    const pa_usec_t clock = pa_rtclock_now();
    std::lock_guard guard(readingLock_);
    reading_ = Reading{.taken = graph_.now() - held,
                       .device = framesIn(info->sink_usec),
                       .at = clock - std::min(info->transport_usec, clock),
                       .moving = info->playing != 0};
}

// Where the ear and the server's read pointer are now on the graph's clock;
// none without a reading. What is heard moves on at the output's rate while
// the server plays our stream, through what the device held. The pointer
// moves in steps, as the device takes more: it is at least where it was read,
// and at least where the ear is, which is where a discard stops the sound.
// Neither passes what was rendered.
std::optional<PulseDriver::Now> PulseDriver::now() const {
    const std::int64_t rendered = graph_.now();
    std::lock_guard guard(readingLock_);
    if (!reading_) return std::nullopt;
    std::int64_t heard = reading_->taken - reading_->device;
    if (reading_->moving) {
        const pa_usec_t clock = pa_rtclock_now();
        heard += framesIn(clock > reading_->at ? clock - reading_->at : 0);
    }
    return Now{.rendered = rendered,
               .heard = std::min(heard, rendered),
               .taken = std::min(std::max(reading_->taken, heard), rendered)};
}

double PulseDriver::latency() const {
    const std::optional<Now> at = now();
    return at ? static_cast<double>(at->rendered - at->heard) / graphRate : 0.0;
}

double PulseDriver::discardable() const {
    const std::optional<Now> at = now();
    return at ? static_cast<double>(at->rendered - at->taken) / graphRate : 0.0;
}

void PulseDriver::holdAhead(bool playing) {
    Lock lock(loop_);
    if (playing == holding_ || !stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    holding_ = playing;
    const pa_buffer_attr attributes =
        playing ? bufferFor(playingLatency, playingRequest) : bufferFor(startingLatency, startingRequest);
    forget(pa_stream_set_buffer_attr(stream_, &attributes, nullptr, nullptr));
}

void PulseDriver::discardAhead() {
    Lock lock(loop_);
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
    const std::optional<Now> before = now();
    forget(pa_stream_flush(stream_, nullptr, nullptr));
    // Until the server answers again: it holds nothing of ours, the device
    // plays out what it had, and the server waits to be given enough before
    // it plays on.
    if (!before) return;
    std::lock_guard guard(readingLock_);
    reading_ = Reading{
        .taken = before->rendered, .device = before->taken - before->heard, .at = pa_rtclock_now(), .moving = false};
}

// ---- devices: what the server last reported ----

std::vector<OutputDevice> PulseDriver::devices() {
    Lock lock(loop_);
    return devices_;
}

std::optional<std::uint32_t> PulseDriver::defaultDevice() {
    Lock lock(loop_);
    if (!defaultName_) return std::nullopt;
    for (const OutputDevice& sink : devices_)
        if (sink.uid == *defaultName_) return sink.id;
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
    // The stream cannot be moved: one on another sink gives way, and the
    // next start connects a new one to this sink.
    if (stream_ && pa_stream_get_device_index(stream_) != id) disconnectStream();
}

}  // namespace brimtone::audio

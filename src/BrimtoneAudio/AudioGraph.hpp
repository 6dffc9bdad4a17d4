#pragma once
// The audition graph: the music (a streamed source through its trim), the
// beat clicks, the synthesized key tone and the key voice, summed by one main
// mixer at the graph rate and written out by one render function. Its frame
// counter is the clock every start time is given in.
//
// The main thread steers it with the commands below; they travel through a
// lock-free queue and take effect at the next render. The render thread never
// locks, allocates, frees or logs: what it lets go of travels back and is
// freed by drainEvents() on the main thread, with the reports it made.
// While no driver renders, the owner calls settle() to apply the commands.

#include "BrimtoneAudio/KeyPhrase.hpp"
#include "BrimtoneAudio/KeyVoice.hpp"
#include "BrimtoneAudio/SourceFeed.hpp"
#include "BrimtoneAudio/SpscQueue.hpp"
#include "BrimtoneCore/Tempo/TempoReading.hpp"

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace brimtone::audio {

// A note start or stop of the key voice at a graph frame.
struct VoiceEvent {
    std::int64_t frame = 0;
    int note = 60;
    int velocity = 0;  // 0: a stop
};

// The starts and stops of a cue's notes, note time 0 falling on graph frame `base`.
std::vector<VoiceEvent> voiceEvents(const std::vector<KeyNote>& notes, std::int64_t base);

class AudioGraph {
public:
    struct Options {
        bool offline = false;  // renders wait for the music's feeder instead of dropping out
    };

    explicit AudioGraph(Options options);
    AudioGraph() : AudioGraph(Options{}) {}
    ~AudioGraph();

    AudioGraph(const AudioGraph&) = delete;
    AudioGraph& operator=(const AudioGraph&) = delete;

    // ---- render thread ----
    // Interleaved stereo float frames.
    void render(float* interleaved, int frames);

    // ---- any thread ----
    std::int64_t now() const { return rendered_.load(std::memory_order_acquire); }

    // ---- main thread ----
    // The music starts at graph frame `at`, or once its feed has its first
    // frames where they come later (the clicks started with it keep time with
    // it); its end is reported with `generation`, and its clicks end with it.
    // A feed that could not read its source plays nothing and is reported by
    // no end: its owner hears of it from the feed.
    void playMusic(std::unique_ptr<SourceFeed> feed, std::int64_t at, std::uint64_t generation);
    void stopMusic();
    // Frames of the play of that generation heard so far (0 until its start
    // frame); none while the graph has not taken that play up yet.
    std::optional<std::int64_t> musicFramesPlayed(std::uint64_t generation) const;
    // The graph frame the play of that generation starts at, as far as the
    // graph knows yet; none while it has not taken that play up.
    std::optional<std::int64_t> musicStart(std::uint64_t generation) const;
    void setTrim(double gainDB);  // ramped over 10 ms

    // A click on every beat at or after `fromTime` (file seconds), file time
    // `fromTime` falling on graph frame `at`; accented on downbeats. The
    // beats are those of a window ahead; moreClicks() hands over the next
    // window (beats after all those given before), played on once the ones
    // before are, on the same clock. Without started clicks it is dropped.
    void startClicks(std::vector<Beat> beats, double fromTime, std::int64_t at);
    // The same on the clock of the music playing, taken up before it: file
    // time `musicTime` falls on the frame the music starts at, wherever its
    // feed puts that off to. Without music, dropped.
    void startClicksWithMusic(std::vector<Beat> beats, double fromTime, double musicTime);
    void moreClicks(std::vector<Beat> beats);
    void stopClicks();

    void playTone(std::vector<float> mono, std::int64_t at);
    void stopTone();

    void attachVoice(std::unique_ptr<KeyVoice> voice);
    // Silences the notes of the phrase before, drops its pending events, and
    // plays these (sorted by frame) with the voice tuned and levelled.
    void playPhrase(std::vector<VoiceEvent> events, double cents, double gainDB);

    // Applies pending commands; only while nothing renders.
    void settle() { render(nullptr, 0); }

    // Frees what the render thread let go of; gives the generations of the
    // music plays that ended by themselves, in order.
    std::vector<std::uint64_t> drainEvents();

    // One click sound at the graph rate: 35 ms of a decaying sine.
    static std::vector<float> click(double frequency, double gain);

private:
    enum class Kind : std::uint8_t {
        playMusic,
        stopMusic,
        setTrim,
        startClicks,
        startClicksWithMusic,
        moreClicks,
        stopClicks,
        playTone,
        stopTone,
        attachVoice,
        playPhrase
    };
    struct Command {
        Kind kind = Kind::stopMusic;
        void* object = nullptr;
        void (*destroy)(void*) = nullptr;
        std::int64_t frame = 0;
        std::uint64_t generation = 0;
        double value = 0;
        double cents = 0;
        double time = 0;  // s of file time
    };
    struct Report {
        void* object = nullptr;  // to free, or none
        void (*destroy)(void*) = nullptr;
        bool musicEnded = false;
        std::uint64_t generation = 0;
    };
    // A window of beats; the render thread links the next one in.
    struct ClickWindow {
        std::vector<Beat> beats;
        ClickWindow* next = nullptr;
    };
    struct ClickVoice {
        const std::vector<float>* sound = nullptr;
        std::size_t position = 0;
    };

    template <typename T>
    void send(Kind kind, std::unique_ptr<T> object, Command command);
    void retire(void* object, void (*destroy)(void*));
    void apply(const Command& command);
    void renderBlock(float* left, float* right, int frames);
    void renderMusic(float* left, float* right, int frames);
    void postponeMusic(std::int64_t to);
    std::optional<std::int64_t> readOfPlay(std::uint64_t generation, const std::atomic<std::int64_t>& value) const;
    template <typename Change>
    void publishPlay(Change change);
    void renderClicks(float* left, float* right, int frames);
    void renderTone(float* left, float* right, int frames);
    void renderVoice(float* left, float* right, int frames);
    std::int64_t clickFrame(const Beat& beat) const;
    void beginClicks(void* window, std::int64_t origin, double originTime, double fromTime);
    void retireClicks();

    Options options_;
    SpscQueue<Command> commands_;
    SpscQueue<Report> reports_;
    std::atomic<std::int64_t> rendered_{0};
    std::int64_t clock_ = 0;  // render thread's copy of rendered_

    // music
    SourceFeed* feed_ = nullptr;
    std::int64_t musicStart_ = 0;
    std::uint64_t musicGeneration_ = 0;
    std::atomic<std::uint64_t> playedGeneration_{0};
    std::atomic<std::int64_t> played_{0};
    std::atomic<std::int64_t> publishedStart_{0};   // musicStart_, for the main thread
    std::atomic<std::uint64_t> playedSequence_{0};  // odd while the three above change
    float trim_ = 1.0f;
    float trimTarget_ = 1.0f;
    float trimStep_ = 0.0f;

    // clicks
    std::vector<float> accent_;
    std::vector<float> beat_;
    ClickWindow* clicks_ = nullptr;      // the window playing
    ClickWindow* lastClicks_ = nullptr;  // the last window of the chain
    std::size_t nextBeat_ = 0;
    std::int64_t clickOrigin_ = 0;
    double clickTime_ = 0;
    std::array<ClickVoice, 2> clickVoices_{};

    // key tone
    std::vector<float>* tone_ = nullptr;
    std::int64_t toneStart_ = 0;
    std::size_t tonePosition_ = 0;

    // key voice
    KeyVoice* voice_ = nullptr;
    std::vector<VoiceEvent>* phrase_ = nullptr;
    std::size_t nextEvent_ = 0;
    std::bitset<128> sounding_;

    std::vector<float> scratchLeft_;
    std::vector<float> scratchRight_;
    std::vector<float> mixLeft_;
    std::vector<float> mixRight_;
    std::vector<float> musicBlock_;
};

}  // namespace brimtone::audio

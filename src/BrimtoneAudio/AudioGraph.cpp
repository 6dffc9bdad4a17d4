/*
 * Carries sound from the main thread to a render thread without locks and mixes it. The main
 * thread posts commands through commands_, each owning a heap object; render applies them before
 * its first block and takes those objects over. Anything the render thread lets go travels back
 * through reports_, so drainEvents frees it on the main thread. Each block adds music, clicks, a
 * tone and a key voice into shared mix buffers, then interleaves them. The play position goes the
 * other way under a sequence counter, which readOfPlay reads as one.
 */
#include "BrimtoneAudio/AudioGraph.hpp"

#include "BrimtoneAudio/GraphRate.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace brimtone::audio {

namespace {

// render splits any request into blocks of at most this many frames, and the scratch and mix
// buffers are sized to it, so renderBlock never gets more.
constexpr int blockFrames = 256;
// A command that finds this queue full is dropped: send keeps ownership, and its unique_ptr frees
// the object.
constexpr std::size_t commandCapacity = 1024;
constexpr std::size_t reportCapacity = 8192;
// A trim change is spread over this span rather than applied at once, so the gain never jumps
// within the music.
constexpr double trimRampSeconds = 0.010;

// Clicks: 35 ms of a decaying sine, the downbeat's higher and louder.
constexpr double clickSeconds = 0.035;
// After the 35 ms the envelope is exp(-140 × 0.035) = exp(-4.9), about 0.0074 of its start, so the
// cut at the end is inaudible.
constexpr double clickDecay = 140.0;  // 1/s
constexpr double accentFrequency = 1760.0;
constexpr double accentGain = 0.55;
constexpr double beatFrequency = 1320.0;
constexpr double beatGain = 0.35;

// A type-erased deleter carried next to a command's or report's void* object, so the queues can
// hold any owned type and it is still freed as its own type.
template <typename T>
void destroyAs(void* object) {
    delete static_cast<T*>(object);
}

// Decibels to amplitude: 0 dB gives 1, −6 dB about 0.501, +6 dB about 1.995.
float linear(double gainDB) { return static_cast<float>(std::pow(10.0, gainDB / 20.0)); }

}  // namespace

// Each note gives an on-event at its start and an off-event (velocity 0) at its end. Pitches are
// clamped to 0–127 and on-velocities to 1–127, so an on-event never reads as an off. The result is
// not sorted; playPhrase sorts it.
std::vector<VoiceEvent> voiceEvents(const std::vector<KeyNote>& notes, std::int64_t base) {
    std::vector<VoiceEvent> events;
    for (const KeyNote& note : notes) {
        const int midi = std::clamp(note.midi, 0, 127);
        events.push_back({base + framesOf(note.start), midi, std::clamp(note.velocity, 1, 127)});
        events.push_back({base + framesOf(note.end), midi, 0});
    }
    return events;
}

// The length is graphRate × clickSeconds samples, truncated; each sample is a sine at `frequency`,
// times the decay envelope, times `gain`.
std::vector<float> AudioGraph::click(double frequency, double gain) {
    std::vector<float> sound(static_cast<std::size_t>(graphRate * clickSeconds));
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const double t = static_cast<double>(i) / graphRate;
        sound[i] = static_cast<float>(std::sin(2 * std::numbers::pi * frequency * t) * std::exp(-clickDecay * t)) *
                   static_cast<float>(gain);
    }
    return sound;
}

// musicBlock_ holds interleaved stereo, so it needs two floats per frame.
AudioGraph::AudioGraph(Options options)
    : options_(options),
      commands_(commandCapacity),
      reports_(reportCapacity),
      accent_(click(accentFrequency, accentGain)),
      beat_(click(beatFrequency, beatGain)),
      scratchLeft_(blockFrames),
      scratchRight_(blockFrames),
      mixLeft_(blockFrames),
      mixRight_(blockFrames),
      musicBlock_(2 * blockFrames) {}

// Commands still queued were never applied, so their objects are freed with their own deleters;
// drainEvents then frees what the render thread had already retired.
AudioGraph::~AudioGraph() {
    // Whatever is still queued or held is freed here; nothing renders any more.
    while (std::optional<Command> command = commands_.pop())
        if (command->object) command->destroy(command->object);
    drainEvents();
    delete feed_;
    while (clicks_) delete std::exchange(clicks_, clicks_->next);
    delete tone_;
    delete voice_;
    delete phrase_;
}

// ---- main thread ----

template <typename T>
void AudioGraph::send(Kind kind, std::unique_ptr<T> object, Command command) {
    // Ownership passes only when the push succeeds. A full queue leaves the unique_ptr holding the
    // object, which frees it on return.
    command.kind = kind;
    if (object) {
        command.object = object.get();
        command.destroy = &destroyAs<T>;
    }
    if (commands_.push(command)) object.release();
}

void AudioGraph::playMusic(std::unique_ptr<SourceFeed> feed, std::int64_t at, std::uint64_t generation) {
    send(Kind::playMusic, std::move(feed), {.frame = at, .generation = generation});
}

// The <int> only names a type for the empty unique_ptr; no object travels.
void AudioGraph::stopMusic() { send<int>(Kind::stopMusic, nullptr, {}); }

void AudioGraph::setTrim(double gainDB) { send<int>(Kind::setTrim, nullptr, {.value = gainDB}); }

std::optional<std::int64_t> AudioGraph::musicFramesPlayed(std::uint64_t generation) const {
    return readOfPlay(generation, played_);
}

std::optional<std::int64_t> AudioGraph::musicStart(std::uint64_t generation) const {
    return readOfPlay(generation, publishedStart_);
}

// One value of the play the render thread publishes, read with the play's
// generation as one; none where the graph plays another.
std::optional<std::int64_t> AudioGraph::readOfPlay(std::uint64_t generation,
                                                   const std::atomic<std::int64_t>& value) const {
    // Odd sequence numbers mean publishPlay is mid-change, so the reader spins. If the number
    // moved while the two values were loaded, a change came in between and the read starts over.
    for (;;) {
        const std::uint64_t before = playedSequence_.load(std::memory_order_acquire);
        if (before % 2 == 1) continue;
        // Acquire loads keep the second look at the sequence after them.
        const std::uint64_t playing = playedGeneration_.load(std::memory_order_acquire);
        const std::int64_t read = value.load(std::memory_order_acquire);
        if (playedSequence_.load(std::memory_order_relaxed) != before) continue;
        if (playing != generation) return std::nullopt;
        return read;
    }
}

// Changes what the main thread reads of the play as one.
template <typename Change>
void AudioGraph::publishPlay(Change change) {
    // The first add makes the sequence odd and the second makes it even again, e.g. 4 → 5 during
    // the change → 6, so a reader seeing 5, or 4 then 6, retries.
    playedSequence_.fetch_add(1, std::memory_order_acq_rel);
    change();
    playedSequence_.fetch_add(1, std::memory_order_release);
}

// The clicks are pinned to graph frame `at`; fromTime is both the file time at that frame and the
// first beat to sound.
void AudioGraph::startClicks(std::vector<Beat> beats, double fromTime, std::int64_t at) {
    send(Kind::startClicks, std::make_unique<ClickWindow>(ClickWindow{std::move(beats)}),
         {.frame = at, .value = fromTime});
}

// No frame is given: apply takes the music's own start, which postponeMusic may still move.
void AudioGraph::startClicksWithMusic(std::vector<Beat> beats, double fromTime, double musicTime) {
    send(Kind::startClicksWithMusic, std::make_unique<ClickWindow>(ClickWindow{std::move(beats)}),
         {.value = fromTime, .time = musicTime});
}

// Extends the running click windows; with none running, apply returns the window unused.
void AudioGraph::moreClicks(std::vector<Beat> beats) {
    send(Kind::moreClicks, std::make_unique<ClickWindow>(ClickWindow{std::move(beats)}), {});
}

void AudioGraph::stopClicks() { send<int>(Kind::stopClicks, nullptr, {}); }

void AudioGraph::playTone(std::vector<float> mono, std::int64_t at) {
    send(Kind::playTone, std::make_unique<std::vector<float>>(std::move(mono)), {.frame = at});
}

void AudioGraph::stopTone() { send<int>(Kind::stopTone, nullptr, {}); }

void AudioGraph::attachVoice(std::unique_ptr<KeyVoice> voice) { send(Kind::attachVoice, std::move(voice), {}); }

// The stable sort keeps equal frames in their given order. A note ending where the same pitch
// starts again keeps its off before the new on, so the new note is not cut.
void AudioGraph::playPhrase(std::vector<VoiceEvent> events, double cents, double gainDB) {
    std::stable_sort(events.begin(), events.end(),
                     [](const VoiceEvent& a, const VoiceEvent& b) { return a.frame < b.frame; });
    send(Kind::playPhrase, std::make_unique<std::vector<VoiceEvent>>(std::move(events)),
         {.value = gainDB, .cents = cents});
}

// Call on the main thread. It frees whatever the render thread retired and returns the generations
// whose music played out, in order.
std::vector<std::uint64_t> AudioGraph::drainEvents() {
    std::vector<std::uint64_t> ended;
    while (std::optional<Report> report = reports_.pop()) {
        if (report->object) report->destroy(report->object);
        if (report->musicEnded) ended.push_back(report->generation);
    }
    return ended;
}

// ---- render thread ----

void AudioGraph::retire(void* object, void (*destroy)(void*)) {
    // Null is skipped, so retiring an empty slot costs nothing.
    if (object) reports_.push({.object = object, .destroy = destroy});
}

void AudioGraph::apply(const Command& command) {
    switch (command.kind) {
    case Kind::playMusic:
        retire(feed_, &destroyAs<SourceFeed>);
        feed_ = static_cast<SourceFeed*>(command.object);
        musicStart_ = command.frame;
        musicGeneration_ = command.generation;
        // The generation, a zeroed count and the new start change together, so a reader never
        // pairs the new generation with the old play's count.
        publishPlay([&] {
            playedGeneration_.store(musicGeneration_, std::memory_order_release);
            played_.store(0, std::memory_order_release);
            publishedStart_.store(musicStart_, std::memory_order_release);
        });
        break;
    case Kind::stopMusic:
        retire(feed_, &destroyAs<SourceFeed>);
        feed_ = nullptr;
        break;
    case Kind::setTrim:
        trimTarget_ = linear(command.value);
        // The step covers the gap in trimRampSeconds × graphRate frames. renderMusic takes one
        // step per music frame mixed, so the ramp only advances while music plays.
        trimStep_ = (trimTarget_ - trim_) / static_cast<float>(trimRampSeconds * graphRate);
        break;
    case Kind::startClicks: beginClicks(command.object, command.frame, command.value, command.value); break;
    case Kind::startClicksWithMusic:
        // The music's start may still move (postponeMusic), and the clicks with it.
        if (feed_) beginClicks(command.object, musicStart_, command.time, command.value);
        else retire(command.object, command.destroy);
        break;
    case Kind::moreClicks:
        // The chained assignment links the window after the tail, then makes it the tail.
        if (lastClicks_) lastClicks_ = lastClicks_->next = static_cast<ClickWindow*>(command.object);
        else retire(command.object, command.destroy);
        break;
    case Kind::stopClicks:
        retireClicks();
        // Clicks already sounding are cut too, not only those still to come.
        for (ClickVoice& voice : clickVoices_) voice.sound = nullptr;
        break;
    case Kind::playTone:
        retire(tone_, &destroyAs<std::vector<float>>);
        tone_ = static_cast<std::vector<float>*>(command.object);
        toneStart_ = command.frame;
        tonePosition_ = 0;
        break;
    case Kind::stopTone:
        retire(tone_, &destroyAs<std::vector<float>>);
        tone_ = nullptr;
        break;
    case Kind::attachVoice:
        retire(voice_, &destroyAs<KeyVoice>);
        voice_ = static_cast<KeyVoice*>(command.object);
        // A new voice has no notes on, so nothing may be turned off for it.
        sounding_.reset();
        break;
    case Kind::playPhrase:
        retire(phrase_, &destroyAs<std::vector<VoiceEvent>>);
        phrase_ = static_cast<std::vector<VoiceEvent>*>(command.object);
        nextEvent_ = 0;
        if (voice_) {
            // The old phrase's notes are silenced before the retuning; the bits are cleared in any
            // case.
            if (sounding_.any()) voice_->silence();
            voice_->setTuning(command.cents);
            voice_->setGain(command.value);
        }
        sounding_.reset();
        break;
    }
}

void AudioGraph::render(float* interleaved, int frames) {
    while (std::optional<Command> command = commands_.pop()) apply(*command);
    for (int done = 0; done < frames;) {
        const int n = std::min(blockFrames, frames - done);
        std::fill_n(mixLeft_.begin(), n, 0.0f);
        std::fill_n(mixRight_.begin(), n, 0.0f);
        renderBlock(mixLeft_.data(), mixRight_.data(), n);
        float* out = interleaved + 2 * done;
        for (int i = 0; i < n; ++i) {
            out[2 * i] = mixLeft_[static_cast<std::size_t>(i)];
            out[2 * i + 1] = mixRight_[static_cast<std::size_t>(i)];
        }
        // The clock and its published copy advance block by block, so the clickFrame and event
        // offsets of the next block see the new clock.
        clock_ += n;
        rendered_.store(clock_, std::memory_order_release);
        done += n;
    }
}

void AudioGraph::renderBlock(float* left, float* right, int frames) {
    renderMusic(left, right, frames);
    renderClicks(left, right, frames);
    renderTone(left, right, frames);
    renderVoice(left, right, frames);
}

void AudioGraph::renderMusic(float* left, float* right, int frames) {
    // No music, or its start lies beyond this block.
    if (!feed_ || musicStart_ >= clock_ + frames) return;
    // A feed still opening its file starts once its first frames are there;
    // offline, the render waits for them instead.
    if (!options_.offline && !feed_->ready()) {
        // Pushing the start to the block's end keeps the music whole and shifts its clicks with
        // it.
        postponeMusic(clock_ + frames);
        return;
    }
    // E.g. start 1000 and clock 900 give offset 100: the first 100 frames stay silent and the feed
    // is asked for frames − 100.
    const auto offset = static_cast<int>(std::max<std::int64_t>(musicStart_ - clock_, 0));
    const int got = feed_->read(musicBlock_.data(), frames - offset, options_.offline);
    if (feed_->failed()) {
        // Nothing plays: the feed's owner hears why from the feed itself.
        retire(feed_, &destroyAs<SourceFeed>);
        feed_ = nullptr;
        retireClicks();
        return;
    }
    for (int i = 0; i < got; ++i) {
        if (trimStep_ != 0.0f) {
            trim_ += trimStep_;
            // The ramp stops once trim reaches or passes the target from its side, and then lands
            // exactly on it.
            if ((trimStep_ > 0) == (trim_ >= trimTarget_)) trim_ = trimTarget_, trimStep_ = 0.0f;
        }
        left[offset + i] += musicBlock_[2 * static_cast<std::size_t>(i)] * trim_;
        right[offset + i] += musicBlock_[2 * static_cast<std::size_t>(i) + 1] * trim_;
    }
    // The count grows by the frames actually mixed, not those asked for.
    publishPlay([&] { played_.store(played_.load(std::memory_order_relaxed) + got, std::memory_order_release); });
    // Only a short read from a feed that has ended means the end; a short read alone does not.
    if (got < frames - offset && feed_->ended()) {
        // The block that mixes the last frame reports the end; the clicks
        // keeping time with the music end with it.
        retire(feed_, &destroyAs<SourceFeed>);
        feed_ = nullptr;
        retireClicks();
        reports_.push({.musicEnded = true, .generation = musicGeneration_});
    }
}

// The music starts later, and the clicks started with it move with it.
void AudioGraph::postponeMusic(std::int64_t to) {
    // Only a later start counts. The click origin moves by the same amount, e.g. start 1000 → 1256
    // moves it by 256, so every beat keeps its place against the music.
    if (to <= musicStart_) return;
    if (clicks_) clickOrigin_ += to - musicStart_;
    musicStart_ = to;
    publishPlay([&] { publishedStart_.store(musicStart_, std::memory_order_release); });
}

// File time `originTime` falls on graph frame `origin`; the beats before `fromTime` are passed by.
void AudioGraph::beginClicks(void* window, std::int64_t origin, double originTime, double fromTime) {
    // The beats must be sorted by time for the lower_bound; nextBeat_ becomes the first beat at or
    // after fromTime.
    retireClicks();
    clicks_ = lastClicks_ = static_cast<ClickWindow*>(window);
    clickOrigin_ = origin;
    clickTime_ = originTime;
    nextBeat_ =
        static_cast<std::size_t>(std::lower_bound(clicks_->beats.begin(), clicks_->beats.end(), fromTime,
                                                  [](const Beat& beat, double time) { return beat.time < time; }) -
                                 clicks_->beats.begin());
}

void AudioGraph::retireClicks() {
    while (clicks_) {
        // The link is read before the retire, since the main thread may free the window as soon as
        // it is reported.
        ClickWindow* next = clicks_->next;
        retire(clicks_, &destroyAs<ClickWindow>);
        clicks_ = next;
    }
    lastClicks_ = nullptr;
    nextBeat_ = 0;
}

std::int64_t AudioGraph::clickFrame(const Beat& beat) const {
    // E.g. origin 1000, clickTime 2.0 and a beat at 2.5 give 1000 + 0.5 × graphRate, truncated
    // toward zero.
    return clickOrigin_ + static_cast<std::int64_t>((beat.time - clickTime_) * graphRate);
}

// play mixes the sounding voices from `from` up to `until`, then moves `from` on; each beat
// starting in this block first brings the mix up to its own offset.
void AudioGraph::renderClicks(float* left, float* right, int frames) {
    const std::int64_t end = clock_ + frames;
    int from = 0;
    auto play = [&](int until) {
        for (ClickVoice& voice : clickVoices_) {
            if (!voice.sound) continue;
            for (int i = from; i < until && voice.position < voice.sound->size(); ++i, ++voice.position) {
                const float sample = (*voice.sound)[voice.position];
                left[i] += sample;
                right[i] += sample;
            }
            if (voice.position >= voice.sound->size()) voice.sound = nullptr;
        }
        from = until;
    };
    for (;;) {
        // A window played to its end makes way for the next one, if any yet.
        // Once retired it is the main thread's to free: its link is read first.
        while (clicks_ && nextBeat_ >= clicks_->beats.size() && clicks_->next) {
            ClickWindow* const next = clicks_->next;
            retire(clicks_, &destroyAs<ClickWindow>);
            clicks_ = next;
            nextBeat_ = 0;
        }
        // The loop ends when no beat is left or the next one falls in a later block.
        if (!clicks_ || nextBeat_ >= clicks_->beats.size() || clickFrame(clicks_->beats[nextBeat_]) >= end) break;
        const Beat& beat = clicks_->beats[nextBeat_++];
        const std::int64_t at = clickFrame(beat);
        // A beat whose click would already have ended is dropped. A merely late one still sounds,
        // starting at `from`.
        if (at + static_cast<std::int64_t>(beat_.size()) < clock_) continue;  // long past: skipped
        play(static_cast<int>(std::max<std::int64_t>(at - clock_, from)));
        // The voice that has played longest makes way.
        ClickVoice& voice = clickVoices_[0].sound == nullptr                      ? clickVoices_[0]
                            : clickVoices_[1].sound == nullptr                    ? clickVoices_[1]
                            : clickVoices_[0].position > clickVoices_[1].position ? clickVoices_[0]
                                                                                  : clickVoices_[1];
        voice = {beat.downbeat ? &accent_ : &beat_, 0};
    }
    // Brings every sounding voice to the end of the block.
    play(frames);
}

void AudioGraph::renderTone(float* left, float* right, int frames) {
    if (!tone_ || toneStart_ >= clock_ + frames) return;
    const auto offset = static_cast<int>(std::max<std::int64_t>(toneStart_ - clock_, 0));
    // A tone sounds once from toneStart_ and stays until replaced or stopped, silent once played.
    for (int i = offset; i < frames && tonePosition_ < tone_->size(); ++i, ++tonePosition_) {
        left[i] += (*tone_)[tonePosition_];
        right[i] += (*tone_)[tonePosition_];
    }
}

void AudioGraph::renderVoice(float* left, float* right, int frames) {
    if (!voice_) return;
    // The voice renders into the scratch buffers, split at each event's frame so that notes change
    // on their exact frame. The whole block is then added to the mix.
    float* voiceLeft = scratchLeft_.data();
    float* voiceRight = scratchRight_.data();
    int done = 0;
    while (done < frames) {
        int until = frames;
        if (phrase_ && nextEvent_ < phrase_->size()) {
            const VoiceEvent& event = (*phrase_)[nextEvent_];
            const std::int64_t at = std::max<std::int64_t>(event.frame - clock_, done);
            // Events due at or before `done` are applied before any more audio, and the loop goes
            // back for the next event.
            if (at <= done) {
                const auto note = static_cast<std::size_t>(std::clamp(event.note, 0, 127));
                if (event.velocity > 0) {
                    voice_->noteOn(event.note, event.velocity);
                    sounding_.set(note);
                } else if (sounding_.test(note)) {
                    voice_->noteOff(event.note);
                    sounding_.reset(note);
                }
                ++nextEvent_;
                continue;
            }
            until = static_cast<int>(std::min<std::int64_t>(at, frames));
        }
        voice_->render(voiceLeft + done, voiceRight + done, until - done);
        done = until;
    }
    for (int i = 0; i < frames; ++i) left[i] += voiceLeft[i], right[i] += voiceRight[i];
}

}  // namespace brimtone::audio

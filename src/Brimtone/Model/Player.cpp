#include "Brimtone/Model/Player.hpp"

#include "Brimtone/Platform/AppSettings.hpp"
#include "BrimtoneAudio/GraphRate.hpp"
#include "BrimtoneAudio/KeyTone.hpp"
#include "BrimtoneAudio/KeyVoice.hpp"
#include "BrimtoneAudio/LoudnessMatch.hpp"
#include "BrimtoneAudio/PulseDriver.hpp"
#include "BrimtoneCore/AudioDecoder.hpp"
#include "BrimtoneCore/SignalStack.hpp"

#include <QPointer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace brimtone {

namespace {

constexpr double clickRestartLead = 0.04;  // s
constexpr double cueLead = 0.02;           // s
constexpr double cueTail = 0.6;            // s a cue counts as sounding after its last note ends
constexpr double nearEnd = 0.05;           // s: a play this close to the end starts over
constexpr double stepWithoutGrid = 5.0;    // s per bar without a usable grid
constexpr double backWhilePaused = 0.05;   // s a downbeat must lie behind to step back to it
constexpr double backWhilePlaying = 0.4;
constexpr double closestClickSpacing = 0.15;  // s: grids as dense as this get no clicks
// Clicks are handed to the graph a window of file time at a time, the next
// one while this much of those handed over is still to render; beats closer
// than a millisecond would sound as one click and are one.
constexpr double clickWindow = 8.0;      // s
constexpr double clickLookAhead = 4.0;   // s
constexpr double clickLeastGap = 0.001;  // s
// How long a player that goes gives the feeders it withdrew to let go of
// their files, each within a read.
constexpr auto feedersEndWait = std::chrono::seconds(1);

const char* const matchLoudnessKey = "matchLoudness";
const char* const outputDeviceKey = "outputDevice";
const char* const systemOutputName = "System output";
const char* const notAFile = "Something other than a file is at its path now.";

// Why a file that was read when it was loaded cannot be read now. Asked
// without opening it: whatever is there now is not opened for a message.
Failure unreadableNow(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Failure::from(DecodeError::missing);
        return Failure::from(std::nullopt, std::nullopt, std::strerror(errno));
    }
    // A FIFO, a device or a folder in its place is never read.
    if (!S_ISREG(status.st_mode)) return Failure::from(std::nullopt, std::nullopt, notAFile);
    if (::access(file.c_str(), R_OK) != 0) return Failure::from(std::nullopt, std::nullopt, std::strerror(errno));
    // It may be read, but the decoder no longer reads it: something else is there now.
    return Failure::from(DecodeError::damaged);
}

std::unique_ptr<audio::KeyVoice> loadInstalledVoice() {
    const std::optional<std::filesystem::path> font = audio::KeyVoice::findSoundFont();
    return font ? audio::KeyVoice::load(*font) : nullptr;
}

}  // namespace

std::set<int> Player::KeyCue::held(const QDateTime& at) const {
    const double seconds = static_cast<double>(start.msecsTo(at)) / 1000.0;
    std::set<int> sounding;
    for (const audio::KeyNote& note : notes)
        if (note.start <= seconds && seconds < note.end) sounding.insert(note.midi);
    return sounding;
}

Player::Player(QObject* parent) : Player(Setup{}, parent) {}

Player::Player(Setup setup, QObject* parent) : QObject(parent), setup_(std::move(setup)) {
    graph_ = setup_.graph ? std::move(setup_.graph) : std::make_unique<audio::AudioGraph>();
    driver_ = setup_.makeDriver ? setup_.makeDriver(*graph_) : std::make_unique<audio::PulseDriver>(*graph_);
    if (!setup_.open) setup_.open = &audio::openStreamedFile;
    if (!setup_.loadVoice) setup_.loadVoice = &loadInstalledVoice;
    if (!setup_.after)
        setup_.after = [this](double seconds, std::function<void()> action) {
            QTimer::singleShot(static_cast<int>(std::lround(seconds * 1000)), this, std::move(action));
        };
    if (!setup_.now) setup_.now = [] { return QDateTime::currentDateTime(); };
    settings_ = setup_.settings;
    if (!settings_) settings_ = AppSettings::store().get();

    matchesLoudness_ = settings_->value(matchLoudnessKey, false).toBool();
    if (settings_->contains(outputDeviceKey)) outputUID_ = settings_->value(outputDeviceKey).toString();

    // The bank takes a good part of a second to load: it loads while the user
    // looks around, and the first cue waits for it only if it comes sooner.
    voiceLoading_ = std::async(std::launch::async, [load = setup_.loadVoice] {
        SignalStack::ensureForThisThread();
        return load();
    });

    poll_.setInterval(audio::outputPollMilliseconds);
    connect(&poll_, &QTimer::timeout, this, &Player::pollGraph);
    QPointer<Player> self(this);
    driver_->setListener([self](audio::DeviceChange change) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, change] {
                if (self) self->deviceChanged(change);
            },
            Qt::QueuedConnection);
    });
    routeToChosenOutput();
}

Player::~Player() {
    // Each is asked to stop and ends soon; its outcome is never delivered.
    loads_.clear();
    driver_->setListener(nullptr);
    driver_->stop();
    driver_.reset();
    // The graph withdraws the plays it holds; their feeders end on their own
    // threads, which the process may outlive by a moment, never wait on.
    graph_.reset();
    audio::SourceFeed::allEnded(feedersEndWait);
    if (voiceLoading_.valid()) voiceLoading_.wait();
}

// ---- observable state ----

void Player::setPlaying(bool value) {
    if (isPlaying_ == value) return;
    isPlaying_ = value;
    emit isPlayingChanged();
    emit positionChanged();
}

void Player::setPausedAt(double value) {
    if (pausedAt_ == value) return;
    pausedAt_ = value;
    emit positionChanged();
}

void Player::setDuration(double value) {
    if (duration_ == value) return;
    duration_ = value;
    emit durationChanged();
}

void Player::setTrackID(std::optional<QUuid> value) {
    if (trackID_ == value) return;
    trackID_ = value;
    emit trackIDChanged();
}

void Player::setMatchGain(double value) {
    if (matchGain_ == value) return;
    matchGain_ = value;
    emit matchGainChanged();
}

void Player::setOutputName(const QString& value) {
    if (outputName_ == value) return;
    outputName_ = value;
    emit outputNameChanged();
}

void Player::setKeyCue(std::optional<KeyCue> value) {
    if (keyCue_ == value) return;
    keyCue_ = std::move(value);
    emit keyCueChanged();
}

void Player::setIsPlayingKey(bool value) {
    if (isPlayingKey_ == value) return;
    isPlayingKey_ = value;
    emit isPlayingKeyChanged();
}

double Player::currentTime() const { return placeBehind(driver_->latency()); }

// A halt drops what the output holds short of the device; what the device
// holds still plays, and the sound stops after it.
double Player::stopPlace() const { return placeBehind(driver_->discardable()); }

// The file time of the play's last frame rendered, less the seconds of it
// still to be heard.
double Player::placeBehind(double unheard) const {
    if (!isPlaying_ || !source_) return pausedAt_;
    const std::optional<std::int64_t> played = graph_->musicFramesPlayed(generation_);
    if (!played) return startTime_;
    const double heard = static_cast<double>(*played) / audio::graphRate - unheard;
    return std::min(startTime_ + std::max(heard, 0.0), duration_);
}

// ---- transport ----

bool Player::isLoaded(const PlayerTrack& track) const { return trackID_ && *trackID_ == track.id; }

// Presses that come while the track's file is being opened wait for that one
// opening, and each takes effect once it is done, in the order they came.
void Player::whenLoaded(const PlayerTrack& track, std::function<void()> action) {
    const bool underWay = pendingLoad_ == track.id && !afterLoad_.empty();
    if (pendingLoad_ != track.id) afterLoad_.clear();
    pendingLoad_ = track.id;
    pendingFile_ = track.file;
    afterLoad_.push_back(std::move(action));
    if (underWay) return;
    withdrawStaleLoads();
    loadAside(track, [this, track](Loaded source) {
        if (pendingLoad_ != track.id) return;
        std::vector<std::function<void()>> actions = std::exchange(afterLoad_, {});
        if (!source) {
            emit playFailed(track.id, Failure::from(source.error()));
            return;
        }
        if (!source.value()) {
            emit playFailed(track.id, Failure::from(DecodeError::empty));
            return;
        }
        pendingLoad_.reset();
        // The file may have moved while it was opened (the list follows a rename).
        PlayerTrack moved = track;
        moved.file = pendingFile_;
        std::unique_ptr<audio::MusicSource> opened = std::move(source).value();
        if (moved.file != track.file) opened->follow(moved.file);
        install(std::move(opened), moved);
        for (const std::function<void()>& press : actions) press();
    });
}

void Player::loadAside(const PlayerTrack& track, std::function<void(Loaded)> done) {
    const std::uint64_t id = ++lastLoadID_;
    {
        std::lock_guard guard(loadLock_);
        ++loadThreads_;
    }
    Load& load = loads_[id];
    load.trackID = track.id;
    load.done = std::move(done);
    load.thread = std::jthread([this, id, file = track.file, open = setup_.open](std::stop_token stop) {
        SignalStack::ensureForThisThread();
        // What a load stopped before it ran holds; it is never delivered.
        auto source = std::make_shared<Loaded>(ResourceError::outOfMemory());
        if (!stop.stop_requested()) {
            try {
                *source = open(file, stop);
            } catch (...) {
                // Only an allocation throws here; it plays nothing, as a failed opening.
                *source = ResourceError::outOfMemory();
            }
        }
        // Always reported, so that the player lets go of the thread; a player
        // that goes first drops the report with itself.
        QMetaObject::invokeMethod(
            this, [this, id, source] { loaded(id, std::move(*source)); }, Qt::QueuedConnection);
        std::lock_guard guard(loadLock_);
        --loadThreads_;
        loadEnded_.notify_all();
    });
}

void Player::loaded(std::uint64_t loadID, Loaded source) {
    const auto found = loads_.find(loadID);
    if (found == loads_.end()) return;
    const bool stale = found->second.thread.get_stop_token().stop_requested();
    std::function<void(Loaded)> done = std::move(found->second.done);
    loads_.erase(found);  // its thread ends as it reports: a short join
    if (!stale) done(std::move(source));
}

void Player::withdrawStaleLoads() {
    for (auto& entry : loads_)
        if (entry.second.trackID != pendingLoad_) entry.second.thread.request_stop();
}

bool Player::stopLoading(std::chrono::milliseconds limit) {
    pendingLoad_.reset();
    afterLoad_.clear();
    for (auto& entry : loads_) entry.second.thread.request_stop();
    std::unique_lock guard(loadLock_);
    const bool ended = loadEnded_.wait_for(guard, limit, [&] { return loadThreads_ == 0; });
    guard.unlock();
    if (ended) loads_.clear();
    return ended;
}

// A file is never opened on the main thread, whatever its kind: one not
// loaded yet is opened on a loading thread, and the press waits for it.
void Player::withLoaded(const PlayerTrack& track, std::function<void()> action) {
    follow(track);
    if (isLoaded(track)) action();
    else whenLoaded(track, std::move(action));
}

void Player::cancelPendingLoad(const std::vector<QUuid>& trackIDs) {
    if (pendingLoad_ && std::find(trackIDs.begin(), trackIDs.end(), *pendingLoad_) != trackIDs.end()) {
        pendingLoad_.reset();
        afterLoad_.clear();
        withdrawStaleLoads();
    }
}

void Player::install(std::unique_ptr<audio::MusicSource> source, const PlayerTrack& track) {
    stop();
    source_ = std::move(source);
    loadedFile_ = track.file;
    loadedSound_ = track.result ? std::optional(soundOf(*track.result)) : std::nullopt;
    setTrackID(track.id);
    setDuration(lengthOf(*source_, track.result));
    setPausedAt(0);
    setBeats(track.result ? track.result->tempo : std::nullopt);
    loudness_ = track.result ? Loudness{track.result->loudness, track.result->truePeak} : Loudness{};
    applyGain();
}

Player::Sound Player::soundOf(const AnalysisResult& reading) {
    return {reading.sampleRate, reading.channelCount, reading.duration};
}

// The reading's length where it read this sound: the analysis decoded all of
// it, and its beats and the waveform's places are on that timeline, where a
// stream's own length may be a count of what its packets state. Else the
// source's.
double Player::lengthOf(const audio::MusicSource& source, const std::optional<AnalysisResult>& reading) {
    if (reading && reading->duration > 0 && std::isfinite(reading->duration) &&
        reading->sampleRate == source.sampleRate() && reading->channelCount == source.channels())
        return reading->duration;
    return source.duration();
}

void Player::follow(const PlayerTrack& track) {
    if (pendingLoad_ == track.id) pendingFile_ = track.file;
    if (!isLoaded(track) || !source_) return;
    if (!isPlaying_ && track.result && loadedSound_ && soundOf(*track.result) != *loadedSound_) {
        // The file was read again and is another sound now (another rate, say):
        // the loaded source still describes the one before, and no reader
        // opened from it would take the new one. The next play loads it afresh.
        stop();
        return;
    }
    // A reading that came after the file was loaded places the play on its timeline.
    if (track.result && !loadedSound_) {
        loadedSound_ = soundOf(*track.result);
        setDuration(lengthOf(*source_, track.result));
    }
    if (track.file == loadedFile_) return;
    loadedFile_ = track.file;
    // A play under way streams from the file it opened, which a rename does
    // not disturb; the next one opens it here.
    source_->follow(track.file);
}

void Player::toggle(const PlayerTrack& track) {
    withLoaded(track, [this, id = track.id] { toggleLoaded(id); });
    settleWhileStopped();
}

void Player::toggleLoaded(const QUuid& id) {
    if (!isPlaying_) {
        resume(id);
        return;
    }
    const double position = stopPlace();
    halt();
    setPausedAt(position);
}

void Player::step(const PlayerTrack& track, int bars) {
    withLoaded(track, [this, bars] { stepLoaded(bars); });
    settleWhileStopped();
}

void Player::goToStart(const PlayerTrack& track) {
    withLoaded(track, [this] { jump(0); });
    settleWhileStopped();
}

void Player::seek(const PlayerTrack& track, double fraction) {
    withLoaded(track, [this, fraction] { jump(std::clamp(fraction, 0.0, 1.0) * duration_); });
    settleWhileStopped();
}

void Player::stop() {
    pendingLoad_.reset();
    afterLoad_.clear();
    withdrawStaleLoads();
    unload();
}

// Lets go of the loaded track and its source; a pending load goes on.
void Player::unload() {
    halt();
    source_.reset();
    loadedFile_.clear();
    loadedSound_.reset();
    setTrackID(std::nullopt);
    setDuration(0);
    setPausedAt(0);
    loudness_ = {};
    applyGain();
    settleWhileStopped();
}

bool Player::startOutput() {
    if (driver_->isRunning()) return true;
    if (!driver_->start()) return false;
    poll_.start();
    return true;
}

void Player::settleWhileStopped() {
    if (driver_->isRunning()) return;
    graph_->settle();
    pollGraph();
}

void Player::resume(const QUuid& id) {
    if (!source_ || trackID_ != id) return;
    if (pausedAt_ >= duration_ - nearEnd) setPausedAt(0);
    // Within the play's length, which may be longer than what the source's
    // header said: whether the frame is there is the feed's to find.
    const auto startFrame = static_cast<std::int64_t>(pausedAt_ * source_->sampleRate());
    if (!startOutput()) return;
    ++generation_;
    // The feed opens and positions the file on its own thread: a play that
    // cannot read it is told here later, and stops where it was asked to start.
    const std::uint64_t play = generation_;
    std::unique_ptr<audio::SourceFeed> feed = audio::SourceFeed::begin(source_, startFrame, [this, play](bool read) {
        if (!read)
            QMetaObject::invokeMethod(
                this, [this, play] { playUnread(play); }, Qt::QueuedConnection);
    });
    if (!feed) {
        emit playFailed(id, unreadableNow(loadedFile_));
        return;
    }
    playStop_ = feed->withdrawal();
    startTime_ = pausedAt_;
    // The graph's clock counts frames written to the output, which sound only
    // after its latency: the lead is what remains of the start lead after it.
    startHost_ = graph_->now() + audio::framesOf(audio::musicLead(driver_->latency()));
    graph_->playMusic(std::move(feed), startHost_, generation_);
    // The start is set by the short buffer; from here on a longer one keeps
    // the music whole on a loaded machine.
    driver_->holdAhead(true);
    setPlaying(true);
    if (metronome_) scheduleClicks(startTime_);
}

void Player::playUnread(std::uint64_t play) {
    if (play != generation_ || !isPlaying_ || !trackID_) return;
    const double at = startTime_;
    halt();
    setPausedAt(at);
    emit playFailed(*trackID_, unreadableNow(loadedFile_));
}

void Player::halt() {
    ++generation_;
    // The play's feed lets go of its file at once, whenever the graph hands it back.
    playStop_.request_stop();
    graph_->stopMusic();
    graph_->stopClicks();
    if (isPlaying_) {
        driver_->holdAhead(false);
        driver_->discardAhead();
    }
    setPlaying(false);
}

void Player::jump(double to) {
    if (isPlaying_ && trackID_) {
        halt();
        setPausedAt(std::min(std::max(duration_ - nearEnd, 0.0), to));
        resume(*trackID_);
    } else {
        setPausedAt(to);
    }
}

void Player::stepLoaded(int bars) {
    const double now = currentTime();
    const auto first =
        tempo_ ? tempo_->downbeatAfter(-std::numeric_limits<double>::infinity(), duration_) : std::nullopt;
    if (!first || !tempo_->downbeatAfter(*first, duration_)) {
        jump(std::max(std::min(now + bars * stepWithoutGrid, duration_), 0.0));
        return;
    }
    if (bars < 1) {
        const double before = now - (isPlaying_ ? backWhilePlaying : backWhilePaused);
        jump(tempo_->downbeatBefore(std::min(before, duration_)).value_or(0));
    } else {
        jump(tempo_->downbeatAfter(now + backWhilePaused, duration_).value_or(duration_));
    }
}

void Player::pollGraph() {
    for (std::uint64_t ended : graph_->drainEvents()) {
        if (ended != generation_) continue;
        // The end of the music still in the output plays out.
        driver_->holdAhead(false);
        clickHorizon_.reset();
        setPlaying(false);
        setPausedAt(0);
    }
    // An output that went away (its server with it) renders nothing more.
    if (poll_.isActive() && !driver_->isRunning()) poll_.stop();
    feedClicks();
}

// ---- loudness match and clicks ----

void Player::setMatchesLoudness(bool on) {
    const bool changed = matchesLoudness_ != on;
    matchesLoudness_ = on;
    settings_->setValue(matchLoudnessKey, on);
    applyGain();
    settleWhileStopped();
    if (changed) emit matchesLoudnessChanged();
}

void Player::applyGain() {
    const double gain = matchesLoudness_ ? audio::LoudnessMatch::gain(loudness_.integrated, loudness_.truePeak) : 0.0;
    setMatchGain(gain);
    graph_->setTrim(audio::LoudnessMatch::trim(gain));
}

void Player::setMetronome(bool on) {
    if (metronome_ == on) return;
    metronome_ = on;
    emit metronomeChanged();
    if (isPlaying_) restartClicks();
    settleWhileStopped();
}

void Player::setBeats(const std::optional<TempoReading>& tempo) {
    tempo_ = tempo;
    if (isPlaying_ && metronome_) restartClicks();
}

void Player::scheduleClicks(double fileTime) {
    clickHorizon_.reset();
    if (!tempo_) return;
    const std::optional<double> meanSpacing = tempo_->meanBeatSpacing(duration_);
    if (!meanSpacing || *meanSpacing <= closestClickSpacing) return;
    const double until = std::min(fileTime + clickWindow, duration_);
    // On the music's own clock, wherever its start turns out to be: a feed
    // still opening its file puts it off, maybe before the graph takes these.
    graph_->startClicksWithMusic(tempo_->beats(fileTime, until, clickLeastGap), fileTime, startTime_);
    clickHorizon_ = until;
    feedClicks();
}

void Player::feedClicks() {
    if (!clickHorizon_ || !tempo_ || !isPlaying_ || !metronome_) return;
    // The file time the graph has rendered up to, on the clock of this play.
    const double rendered = startTime_ + static_cast<double>(graph_->now() - playStart()) / audio::graphRate;
    while (*clickHorizon_ < duration_ && *clickHorizon_ - rendered < clickLookAhead) {
        const double until = std::min(*clickHorizon_ + clickWindow, duration_);
        graph_->moreClicks(tempo_->beats(*clickHorizon_, until, clickLeastGap));
        clickHorizon_ = until;
    }
}

// Where the play's music starts on the graph's clock: later than asked where
// its feed was still opening the file.
std::int64_t Player::playStart() const { return graph_->musicStart(generation_).value_or(startHost_); }

void Player::restartClicks() {
    clickHorizon_.reset();
    graph_->stopClicks();
    if (!metronome_ || !isPlaying_) return;
    const std::int64_t at = graph_->now() + audio::framesOf(clickRestartLead);
    // A restart just after a play began would start before the music does:
    // the play's own start then holds.
    const std::int64_t start = playStart();
    scheduleClicks(startTime_ + static_cast<double>(std::max<std::int64_t>(at - start, 0)) / audio::graphRate);
}

// ---- key cues ----

bool Player::voiceReady() {
    if (!voiceTried_) {
        voiceTried_ = true;
        if (std::unique_ptr<audio::KeyVoice> voice = voiceLoading_.get()) {
            voiceReference_ = voice->referenceLevel();
            graph_->attachVoice(std::move(voice));
        }
    }
    return voiceReference_.has_value();
}

void Player::playKey(const MusicalKey& key, double tuningCents, std::optional<double> loudness,
                     audio::KeyPhrase phrase) {
    const std::vector<audio::KeyNote> notes = audio::notes(phrase, key);
    if (notes.empty() || !startOutput()) return;
    const double level = audio::cueLevel(matchesLoudness_, loudness);
    // A tuning that is not a number plays untuned.
    const double cents = std::isfinite(tuningCents) ? tuningCents : 0.0;
    graph_->stopTone();
    if (voiceReady())
        graph_->playPhrase(audio::voiceEvents(notes, graph_->now() + audio::framesOf(cueLead)), cents,
                           audio::KeyVoice::gainFor(level, *voiceReference_));
    else playSynthesized(notes, cents, level);

    const int phraseID = ++keyPhrase_;
    double lastEnd = 0;
    for (const audio::KeyNote& note : notes) lastEnd = std::max(lastEnd, note.end);
    // The notes are heard once the output has played what it holds before them.
    const auto heardAfter = static_cast<qint64>(std::lround((cueLead + driver_->latency()) * 1000));
    const KeyCue cue{notes, setup_.now().addMSecs(heardAfter), lastEnd + cueTail};
    setKeyCue(cue);
    setIsPlayingKey(true);
    QPointer<Player> self(this);
    setup_.after(cue.length, [self, phraseID] {
        if (!self || self->keyPhrase_ != phraseID) return;
        self->setIsPlayingKey(false);
        self->setKeyCue(std::nullopt);
    });
}

void Player::playSynthesized(const std::vector<audio::KeyNote>& notes, double cents, double level) {
    graph_->playTone(audio::synthesizedCue(notes, cents, level), graph_->now() + audio::framesOf(cueLead));
}

// ---- output ----

std::vector<AudioOutputDevice> Player::outputDevices() { return AudioOutputDevice::all(*driver_); }

void Player::routeToChosenOutput() {
    const std::vector<AudioOutputDevice> devices = AudioOutputDevice::all(*driver_);
    std::optional<AudioOutputDevice> chosen;
    if (outputUID_) {
        const auto found = std::find_if(devices.begin(), devices.end(),
                                        [&](const AudioOutputDevice& device) { return device.uid == *outputUID_; });
        if (found != devices.end()) chosen = *found;
    }
    if (!chosen) chosen = AudioOutputDevice::systemDefault(devices, *driver_);
    if (!chosen) {
        setOutputName(QString::fromUtf8(systemOutputName));
        return;
    }
    setOutputName(chosen->name);
    if (driver_->currentDevice() != chosen->id) driver_->setCurrentDevice(chosen->id);
}

void Player::setOutput(const std::optional<QString>& uid) {
    if (uid == outputUID_) return;
    outputUID_ = uid;
    if (uid) settings_->setValue(outputDeviceKey, *uid);
    else settings_->remove(outputDeviceKey);
    emit outputUIDChanged();
    reroute();
}

void Player::reroute() {
    const bool wasPlaying = isPlaying_;
    const double position = currentTime();
    halt();
    driver_->stop();
    poll_.stop();
    settleWhileStopped();
    routeToChosenOutput();
    if (wasPlaying && trackID_) {
        setPausedAt(position);
        resume(*trackID_);
    }
    settleWhileStopped();
}

void Player::outputChanged() {
    const bool wasPlaying = isPlaying_;
    const double position = currentTime();
    halt();
    routeToChosenOutput();
    if (wasPlaying && trackID_) {
        setPausedAt(position);
        resume(*trackID_);
    }
    settleWhileStopped();
}

void Player::deviceChanged(audio::DeviceChange change) {
    if (change == audio::DeviceChange::configuration) outputChanged();
    else if (!outputUID_) reroute();
}

}  // namespace brimtone

#pragma once
// The audition player: plays one listed file at a time through the audition
// graph, streamed from the file as the analysis decoder reads it; with the
// transport the views and menus
// call, the loudness match, the beat clicks, the key cues and the choice of
// output device. Confined to the main thread; each observable property has a
// change signal that fires only when the value changes.
//
// Stale asynchronous work is dropped by counters, never by locks: the
// playback generation (end-of-file reports), the pending-load id (decodes)
// and the key-cue counter (the end of a cue).
//
// The loaded file is followed to wherever its track now says it is (a rename,
// a rename put back, a located file); a play that cannot read it, there or
// from the decoder, says why rather than stay silent.
//
// A file is opened on a thread the player owns, whatever its kind, and
// streamed through the analysis decoder as it plays, holding a block of its
// sound at a time: a play holds nothing of the memory the analyses share, and
// hears the sound the analysis measured, where it measured it. The player
// ends its opening threads when it goes, and their outcomes reach only a
// living player. Presses that come while a file is opened wait for that one
// opening.
//
// Every play (a jump is one) opens and positions its file on its feed's own
// thread: the main thread never waits on a file. A play's length is its
// track's reading's, where the track has one of this sound.

#include "Brimtone/Model/AudioOutputDevice.hpp"
#include "Brimtone/Model/Failure.hpp"
#include "BrimtoneAudio/AudioGraph.hpp"
#include "BrimtoneAudio/KeyPhrase.hpp"
#include "BrimtoneAudio/MusicSource.hpp"
#include "BrimtoneAudio/OutputDriver.hpp"
#include "BrimtoneCore/AnalysisResult.hpp"
#include "BrimtoneCore/AudioDecoder.hpp"

#include <QDateTime>
#include <QObject>
#include <QSettings>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

namespace brimtone {

// What the player needs of a listed track: its id, its file and its readings
// (with the track's tempo factor applied), none while it has none.
struct PlayerTrack {
    QUuid id;
    std::filesystem::path file;
    std::optional<AnalysisResult> result;
};

class Player : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUuid trackID READ trackIDValue NOTIFY trackIDChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool isPlayingKey READ isPlayingKey WRITE setIsPlayingKey NOTIFY isPlayingKeyChanged)
    Q_PROPERTY(bool metronome READ metronome WRITE setMetronome NOTIFY metronomeChanged)
    Q_PROPERTY(bool matchesLoudness READ matchesLoudness WRITE setMatchesLoudness NOTIFY matchesLoudnessChanged)
    Q_PROPERTY(double matchGain READ matchGain NOTIFY matchGainChanged)
    Q_PROPERTY(QString outputUID READ outputUIDValue NOTIFY outputUIDChanged)
    Q_PROPERTY(QString outputName READ outputName NOTIFY outputNameChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY positionChanged)

public:
    // A key cue being sounded: its notes, when note time 0 sounds, and how
    // long from then until it counts as over.
    struct KeyCue {
        std::vector<audio::KeyNote> notes;
        QDateTime start;
        double length = 0;  // seconds

        // MIDI numbers of the notes sounding at that moment.
        std::set<int> held(const QDateTime& at) const;
        friend bool operator==(const KeyCue&, const KeyCue&) = default;
    };

    // The seams to the desktop and to time; the defaults are the desktop's.
    struct Setup {
        std::unique_ptr<audio::AudioGraph> graph;  // default: a real-time graph
        std::function<std::unique_ptr<audio::OutputDriver>(audio::AudioGraph&)> makeDriver;  // default: PulseAudio
        // Opens a file to be streamed as it plays, or says why not; called
        // on a loading thread of the player's, and ends soon once `stop` is
        // requested. Default: the analysis decoder's streams.
        std::function<Expected<std::unique_ptr<audio::MusicSource>, AudioDecoder::Failure>(const std::filesystem::path&,
                                                                                           std::stop_token stop)>
            open;
        // Loads the sampled key voice; run once on a thread of its own. Default:
        // the installed General MIDI soundfont; none plays the sine voice.
        std::function<std::unique_ptr<audio::KeyVoice>()> loadVoice;
        std::function<void(double seconds, std::function<void()>)> after;  // default: a single-shot timer
        std::function<QDateTime()> now;                                    // default: the wall clock
        QSettings* settings = nullptr;                                     // default: the application's
    };

    explicit Player(QObject* parent = nullptr);
    explicit Player(Setup setup, QObject* parent = nullptr);
    ~Player() override;

    // ---- observable state ----
    std::optional<QUuid> trackID() const { return trackID_; }
    bool isPlaying() const { return isPlaying_; }
    double duration() const { return duration_; }
    bool isPlayingKey() const { return isPlayingKey_; }
    void setIsPlayingKey(bool value);  // stops no sound
    const std::optional<KeyCue>& keyCue() const { return keyCue_; }
    bool metronome() const { return metronome_; }
    void setMetronome(bool on);
    bool matchesLoudness() const { return matchesLoudness_; }
    // Stores the choice and recomputes the gain on every set, changed or not.
    void setMatchesLoudness(bool on);
    double matchGain() const { return matchGain_; }
    std::optional<QString> outputUID() const { return outputUID_; }
    QString outputName() const { return outputName_; }
    // Seconds into the loaded file: moves on its own while playing (re-read
    // it on a schedule); positionChanged fires when a play starts or stops or
    // the paused position moves.
    double currentTime() const;

    // ---- transport ----
    bool isLoaded(const PlayerTrack& track) const;
    void toggle(const PlayerTrack& track);
    void step(const PlayerTrack& track, int bars);
    void goToStart(const PlayerTrack& track);
    void seek(const PlayerTrack& track, double fraction);
    void stop();
    // The loaded track's file has moved (renamed, put back, located): the
    // plays that follow read it at the track's path. Any other track is
    // ignored, and so is a source decoded into memory, which has no file to
    // read again. A track whose reading now says its sound is another (its
    // file was replaced and analysed again) is unloaded while paused, so
    // that its next play loads the file afresh.
    void follow(const PlayerTrack& track);
    // Drops a pending load of any of these tracks, so that a file removed from
    // the list never starts playing when its decode ends.
    void cancelPendingLoad(const std::vector<QUuid>& trackIDs);

    // ---- loads ----
    // Files being opened on loading threads whose outcome the main thread
    // has not taken yet.
    std::size_t loadsUnderWay() const { return loads_.size(); }
    // For quitting: drops the pending load, asks every opening to stop, and
    // waits up to `limit` for them to end. Whether all have ended; none of
    // them is delivered.
    bool stopLoading(std::chrono::milliseconds limit);

    // ---- beat grid ----
    // The grid of the loaded track up to its duration; also called when the
    // loaded track's tempo factor changes.
    void setBeats(const std::optional<TempoReading>& tempo);

    // ---- key cues ----
    void playKey(const MusicalKey& key, double tuningCents, std::optional<double> loudness, audio::KeyPhrase phrase);

    // ---- output ----
    std::vector<AudioOutputDevice> outputDevices();
    void setOutput(const std::optional<QString>& uid);

    // Takes the render thread's reports (ended plays) and frees what it let go
    // of; a timer runs it while the output runs. Tests call it by hand.
    void pollGraph();

signals:
    void trackIDChanged();
    void isPlayingChanged();
    void durationChanged();
    void isPlayingKeyChanged();
    void keyCueChanged();
    void metronomeChanged();
    void matchesLoudnessChanged();
    void matchGainChanged();
    void outputUIDChanged();
    void outputNameChanged();
    void positionChanged();
    // A play of this track, asked for or restarted on another output, could
    // not read its file: the player stays as it was (a loaded track paused
    // where it was), and a later play tries again.
    void playFailed(const QUuid& trackID, const brimtone::Failure& failure);

private:
    QUuid trackIDValue() const { return trackID_.value_or(QUuid()); }
    QString outputUIDValue() const { return outputUID_.value_or(QString()); }

    // What a reading says of the sound it was made of.
    struct Sound {
        double sampleRate = 0;
        std::int64_t channelCount = 0;
        double duration = 0;
        friend bool operator==(const Sound&, const Sound&) = default;
    };
    static Sound soundOf(const AnalysisResult& reading);
    static double lengthOf(const audio::MusicSource& source, const std::optional<AnalysisResult>& reading);

    void whenLoaded(const PlayerTrack& track, std::function<void()> action);
    using Loaded = Expected<std::unique_ptr<audio::MusicSource>, AudioDecoder::Failure>;
    void loadAside(const PlayerTrack& track, std::function<void(Loaded)> done);
    void loaded(std::uint64_t loadID, Loaded source);
    void withdrawStaleLoads();
    void withLoaded(const PlayerTrack& track, std::function<void()> action);
    void install(std::unique_ptr<audio::MusicSource> source, const PlayerTrack& track);
    void unload();
    void resume(const QUuid& id);
    void toggleLoaded(const QUuid& id);
    void halt();
    double stopPlace() const;
    double placeBehind(double unheard) const;
    void playUnread(std::uint64_t play);
    std::int64_t playStart() const;
    void jump(double to);
    void stepLoaded(int bars);
    bool startOutput();
    void settleWhileStopped();

    void applyGain();
    void scheduleClicks(double fileTime);
    void restartClicks();
    // Hands the graph the next window of clicks when the play nears the end of those it has.
    void feedClicks();
    void playSynthesized(const std::vector<audio::KeyNote>& notes, double cents, double level);
    bool voiceReady();

    void routeToChosenOutput();
    void reroute();
    void outputChanged();
    void deviceChanged(audio::DeviceChange change);

    void setPlaying(bool value);
    void setPausedAt(double value);
    void setDuration(double value);
    void setTrackID(std::optional<QUuid> value);
    void setMatchGain(double value);
    void setOutputName(const QString& value);
    void setKeyCue(std::optional<KeyCue> value);

    Setup setup_;
    std::unique_ptr<audio::AudioGraph> graph_;
    std::unique_ptr<audio::OutputDriver> driver_;
    QSettings* settings_ = nullptr;
    QTimer poll_;

    std::optional<QUuid> trackID_;
    bool isPlaying_ = false;
    double duration_ = 0;
    bool isPlayingKey_ = false;
    std::optional<KeyCue> keyCue_;
    bool metronome_ = false;
    bool matchesLoudness_ = false;
    double matchGain_ = 0;
    struct Loudness {
        std::optional<double> integrated;
        double truePeak = 0;
    } loudness_;
    std::optional<QString> outputUID_;
    QString outputName_;

    std::shared_ptr<audio::MusicSource> source_;  // shared with the feeds that open it
    std::filesystem::path loadedFile_;            // where the loaded track's file is
    // What the loaded track's reading said of its sound when it was loaded;
    // none when it had no reading.
    std::optional<Sound> loadedSound_;
    double startTime_ = 0;
    std::int64_t startHost_ = 0;  // graph frame the current play was asked to start at
    double pausedAt_ = 0;
    std::uint64_t generation_ = 0;
    std::optional<QUuid> pendingLoad_;
    std::filesystem::path pendingFile_;             // where the pending track's file now is
    std::vector<std::function<void()>> afterLoad_;  // what the presses made while it loads ask of it
    std::stop_source playStop_;                     // withdraws the current play's feed
    std::optional<TempoReading> tempo_;             // the grid, as the track's tempo factor counts it
    // The file time up to which clicks were handed to the graph; none while
    // no clicks are scheduled.
    std::optional<double> clickHorizon_;
    int keyPhrase_ = 0;

    std::future<std::unique_ptr<audio::KeyVoice>> voiceLoading_;
    std::optional<double> voiceReference_;  // dB; known once the voice is attached
    bool voiceTried_ = false;

    // One loading thread per file to open; a stale one is asked to stop and
    // is never delivered.
    struct Load {
        QUuid trackID;
        std::function<void(Loaded)> done;
        std::jthread thread;
    };
    std::map<std::uint64_t, Load> loads_;
    std::uint64_t lastLoadID_ = 0;
    // The loading threads count themselves out as their last act, so that
    // quitting can wait for them with a limit.
    std::mutex loadLock_;
    std::condition_variable loadEnded_;
    std::size_t loadThreads_ = 0;
};

}  // namespace brimtone

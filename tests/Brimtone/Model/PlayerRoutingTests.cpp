// The player on a private PulseAudio server with two null sinks, started for
// this test alone in a folder of its own: routing, losing the server, and
// where a pause leaves the play, as heard on a sink's monitor.

#include "Brimtone/Model/PlayerHarness.hpp"
#include "BrimtoneAudio/GraphRate.hpp"
#include "BrimtoneAudio/PulseDriver.hpp"
#include "BrimtoneCore/Support/TestFiles.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>

namespace brimtone {
namespace {

constexpr int readyWaitMs = 10000;

// The desktop driver with a count of what the player asks of it and of the
// changes it announces.
class CountingDriver final : public audio::OutputDriver {
public:
    CountingDriver(audio::AudioGraph& graph, audio::PulseDriver::Options options) : inner_(graph, std::move(options)) {
        // Counted once handed on, so that a count seen means the player has it queued.
        inner_.setListener([this](audio::DeviceChange change) {
            announce(change);
            ++announced;
        });
    }
    ~CountingDriver() override { inner_.setListener(nullptr); }

    bool start() override { return inner_.start(); }
    void stop() override { inner_.stop(); }
    bool isRunning() const override { return inner_.isRunning(); }
    std::vector<audio::OutputDevice> devices() override {
        ++listings;
        return inner_.devices();
    }
    std::optional<std::uint32_t> defaultDevice() override { return inner_.defaultDevice(); }
    std::optional<std::uint32_t> currentDevice() override { return inner_.currentDevice(); }
    void setCurrentDevice(std::uint32_t id) override { inner_.setCurrentDevice(id); }
    double latency() const override { return inner_.latency(); }
    double discardable() const override { return inner_.discardable(); }
    void holdAhead(bool playing) override { inner_.holdAhead(playing); }
    void discardAhead() override { inner_.discardAhead(); }
    int attempts() const { return inner_.attempts(); }

    std::atomic<int> announced{0};
    int listings = 0;

private:
    audio::PulseDriver inner_;
};

int threadCount() {
    return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Runs the event loop for that long, as the program does while it waits.
void runEventLoop(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

class PrivateSoundServer {
public:
    // Started at once unless told otherwise; start() again after stop() brings
    // a new server up on the same address.
    explicit PrivateSoundServer(bool startNow = true) {
        program_ = QStandardPaths::findExecutable("pulseaudio");
        pactl_ = QStandardPaths::findExecutable("pactl");
        if (program_.isEmpty() || pactl_.isEmpty() || !folder_.isValid()) {
            why_ = "pulseaudio or pactl is not installed";
            return;
        }
        if (startNow) start();
    }
    ~PrivateSoundServer() { stop(); }

    bool start() {
        if (program_.isEmpty() || daemon_.state() != QProcess::NotRunning) return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", folder_.path());
        environment.insert("HOME", folder_.path());
        environment.remove("PULSE_SERVER");
        daemon_.setProcessEnvironment(environment);
        daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon_.start(
            program_,
            {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr",
             "--log-level=error", "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket(), "-L",
             "module-null-sink sink_name=alpha format=float32le rate=48000 sink_properties=device.description=Alpha",
             "-L", "module-null-sink sink_name=beta sink_properties=device.description=Beta"});
        if (!daemon_.waitForStarted(readyWaitMs) ||
            !QTest::qWaitFor([&] { return daemon_.state() != QProcess::Running || pactl({"info"}).has_value(); },
                             readyWaitMs) ||
            !pactl({"info"})) {
            why_ = "a private PulseAudio server did not start here";
            return false;
        }
        return true;
    }

    void stop() {
        if (daemon_.state() == QProcess::NotRunning) return;
        daemon_.terminate();
        if (!daemon_.waitForFinished(readyWaitMs)) daemon_.kill();
        daemon_.waitForFinished(readyWaitMs);
    }

    // Gone at once, as a crashed server.
    void kill() {
        if (daemon_.state() == QProcess::NotRunning) return;
        daemon_.kill();
        daemon_.waitForFinished(readyWaitMs);
    }

    const QString& whyNot() const { return why_; }
    std::string address() const { return ("unix:" + socket()).toStdString(); }

    std::optional<QString> pactl(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PULSE_SERVER", "unix:" + socket());
        process.setProcessEnvironment(environment);
        process.start(pactl_, arguments);
        if (!process.waitForFinished(readyWaitMs) || process.exitCode() != 0) return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The sink our one playback stream plays on, by name; none without a stream.
    std::optional<QString> streamSink() {
        const std::optional<QString> inputs = pactl({"list", "short", "sink-inputs"});
        const std::optional<QString> sinks = pactl({"list", "short", "sinks"});
        if (!inputs || !sinks) return std::nullopt;
        const QStringList input = inputs->trimmed().split('\t');
        if (input.size() < 2) return std::nullopt;
        for (const QString& line : sinks->trimmed().split('\n')) {
            const QStringList sink = line.split('\t');
            if (sink.size() > 1 && sink[0] == input[1]) return sink[1];
        }
        return std::nullopt;
    }

    // Records what "alpha" plays, as the graph renders it (float stereo at
    // 48 kHz), from now until the returned process is let go.
    std::unique_ptr<QProcess> recordAlpha() {
        const QString parec = QStandardPaths::findExecutable("parec");
        if (parec.isEmpty()) return nullptr;
        auto recorder = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PULSE_SERVER", "unix:" + socket());
        recorder->setProcessEnvironment(environment);
        recorder->start(parec, {"--device=alpha.monitor", "--raw", "--format=float32le", "--channels=2", "--rate=48000",
                                "--latency-msec=10"});
        if (!recorder->waitForStarted(readyWaitMs)) return nullptr;
        return recorder;
    }

    std::optional<QString> moduleOf(const QString& sinkName) {
        const std::optional<QString> modules = pactl({"list", "short", "modules"});
        if (!modules) return std::nullopt;
        for (const QString& line : modules->split('\n'))
            if (line.contains("module-null-sink") && line.contains("sink_name=" + sinkName + " "))
                return line.split('\t').value(0);
        return std::nullopt;
    }

private:
    QString socket() const { return folder_.filePath("native"); }

    QTemporaryDir folder_;
    QProcess daemon_;
    QString program_;
    QString pactl_;
    QString why_;
};

TEST(PlayerRoutingTest, ChoosesFollowsAndFallsBackOnARealSoundServer) {
    PrivateSoundServer server;
    if (!server.whyNot().isEmpty()) GTEST_SKIP() << server.whyNot().toStdString();

    QTemporaryDir folder;
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    Player::Setup setup;
    const std::string address = server.address();
    setup.makeDriver = [address](audio::AudioGraph& graph) {
        return std::make_unique<audio::PulseDriver>(graph, audio::PulseDriver::Options{.server = address});
    };
    setup.loadVoice = [] { return std::unique_ptr<audio::KeyVoice>(); };
    setup.settings = &settings;
    Player player(std::move(setup));

    // The devices come with the connection, which the driver makes on its own thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.outputName() == "Alpha"; }, readyWaitMs));
    std::vector<QString> names;
    for (const AudioOutputDevice& device : player.outputDevices()) names.push_back(device.name);
    EXPECT_EQ(names, (std::vector<QString>{"Alpha", "Beta"}));
    EXPECT_EQ(player.outputName(), "Alpha");

    const PlayerTrack track{QUuid::createUuid(),
                            test::writeWav(folder.filePath("a.wav").toStdString(), 60.0, 8000, 440, 0.0), std::nullopt};
    player.toggle(track);
    // The file is opened on a loading thread; the press takes effect once it is.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.loadsUnderWay() == 0; }, readyWaitMs));
    ASSERT_TRUE(player.isPlaying());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.streamSink() == QString("alpha"); }, readyWaitMs));

    // Choose a sink.
    player.setOutput(QString("beta"));
    EXPECT_EQ(player.outputName(), "Beta");
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.streamSink() == QString("beta"); }, readyWaitMs));

    // Follow the default.
    player.setOutput(std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.streamSink() == QString("alpha"); }, readyWaitMs));
    ASSERT_TRUE(server.pactl({"set-default-sink", "beta"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.outputName() == "Beta"; }, readyWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.streamSink() == QString("beta"); }, readyWaitMs));
    EXPECT_TRUE(player.isPlaying());

    // Lose the chosen sink and fall back to the default.
    ASSERT_TRUE(server.pactl({"set-default-sink", "alpha"}));
    player.setOutput(QString("beta"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.streamSink() == QString("beta"); }, readyWaitMs));
    const std::optional<QString> module = server.moduleOf("beta");
    ASSERT_TRUE(module.has_value());
    ASSERT_TRUE(server.pactl({"unload-module", *module}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.outputName() == "Alpha"; }, readyWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.streamSink() == QString("alpha"); }, readyWaitMs));
    EXPECT_EQ(player.outputUID(), QString("beta"));
    EXPECT_TRUE(player.isPlaying());

    // Lose the server: playback pauses where it was, on no named device.
    const double before = player.currentTime();
    server.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }, readyWaitMs));
    EXPECT_EQ(player.outputName(), "System output");
    EXPECT_GE(player.currentTime(), before);
}

// A player whose driver talks to a server at `address` that may not be there.
struct PlayerOnAServer {
    PlayerOnAServer(const std::string& address, double firstRetry)
        : settings(folder.filePath("settings.ini"), QSettings::IniFormat) {
        Player::Setup setup;
        setup.makeDriver = [this, address, firstRetry](audio::AudioGraph& graph) {
            auto counting = std::make_unique<CountingDriver>(
                graph, audio::PulseDriver::Options{.server = address, .firstRetry = firstRetry});
            driver = counting.get();
            return counting;
        };
        setup.loadVoice = [] { return std::unique_ptr<audio::KeyVoice>(); };
        setup.settings = &settings;
        player = std::make_unique<Player>(std::move(setup));
        track = {QUuid::createUuid(), test::writeWav(folder.filePath("a.wav").toStdString(), 60.0, 8000, 440, 0.5),
                 std::nullopt};
    }

    // Presses play or pause; a press that loads the file takes effect once
    // its loading thread has opened it.
    void toggle() {
        player->toggle(track);
        EXPECT_TRUE(QTest::qWaitFor([&] { return player->loadsUnderWay() == 0; }, readyWaitMs));
    }

    QTemporaryDir folder;
    QSettings settings;
    CountingDriver* driver = nullptr;
    std::unique_ptr<Player> player;
    PlayerTrack track;
};

TEST(PlayerRoutingTest, WithoutAServerThePlayerIsSilentAndTheDriverWaitsBetweenAttempts) {
    QTemporaryDir nowhere;
    PlayerOnAServer p("unix:" + nowhere.filePath("no-server").toStdString(), 1.0);
    EXPECT_EQ(p.player->outputName(), "System output");
    EXPECT_TRUE(p.player->outputDevices().empty());

    // Attempts at 0 s and after pauses of 1 s and 2 s; a failed attempt is no
    // change to act on, and the player lists the devices only for its routing.
    runEventLoop(3500);
    EXPECT_GE(p.driver->attempts(), 2);
    EXPECT_LE(p.driver->attempts(), 3);
    EXPECT_EQ(p.driver->announced, 0);
    EXPECT_EQ(p.driver->listings, 2) << "the routing once, the menu above once";

    // A play tries once at once, and stays silent.
    p.toggle();
    EXPECT_FALSE(p.player->isPlaying());
    EXPECT_TRUE(p.player->isLoaded(p.track));
    p.player->playKey(MusicalKey{0, Mode::major}, 0, std::nullopt, audio::KeyPhrase::chord);
    EXPECT_FALSE(p.player->isPlayingKey());
    const int waited = p.driver->attempts();
    p.player->toggle(p.track);
    EXPECT_EQ(p.driver->attempts(), waited + 1) << "one attempt per play";
    runEventLoop(500);
    EXPECT_EQ(p.driver->announced, 0);
    EXPECT_EQ(p.player->outputName(), "System output");
}

TEST(PlayerRoutingTest, AServerThatAppearsIsFoundAndPlaysAtOnceOnPlay) {
    PrivateSoundServer server(false);
    if (!server.whyNot().isEmpty()) GTEST_SKIP() << server.whyNot().toStdString();
    struct Case {
        const char* name;
        double firstRetry;  // s
        bool playFirst;     // play before the driver has found the server
    };
    const Case cases[] = {
        {"found by the driver's next attempt", 1.0, false},
        {"found at once by a play, long before the next attempt", 600.0, true},
    };
    for (const Case& c : cases) {
        PlayerOnAServer p(server.address(), c.firstRetry);
        runEventLoop(1500);
        EXPECT_EQ(p.driver->announced, 0) << c.name;
        if (!server.start()) GTEST_SKIP() << server.whyNot().toStdString();
        if (!c.playFirst) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return p.player->outputName() == "Alpha"; }, readyWaitMs)) << c.name;
        }
        p.toggle();
        EXPECT_TRUE(p.player->isPlaying()) << c.name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.player->outputName() == "Alpha"; }, readyWaitMs)) << c.name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.streamSink() == QString("alpha"); }, readyWaitMs)) << c.name;
        // The server takes the sound: the position moves on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.player->currentTime() > 0.5; }, readyWaitMs)) << c.name;
        EXPECT_TRUE(p.player->isPlaying()) << c.name;
        server.stop();
    }
}

TEST(PlayerRoutingTest, AChosenSinkKeepsThePlayWhateverTheDefaultBecomes) {
    PrivateSoundServer server;
    if (!server.whyNot().isEmpty()) GTEST_SKIP() << server.whyNot().toStdString();
    // The default is "alpha" at first; the server moves the streams of the
    // old default to the new one, unless they stay where they were put.
    struct Case {
        const char* name;
        const char* chosen;
        const char* chosenName;
        std::vector<const char*> defaults;  // set one after the other while it plays
    };
    const Case cases[] = {
        {"the default itself chosen, then another default", "alpha", "Alpha", {"beta"}},
        {"another sink chosen, which becomes the default and then not", "beta", "Beta", {"beta", "alpha"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server.pactl({"set-default-sink", "alpha"}));
        PlayerOnAServer p(server.address(), 1.0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.player->outputName() == "Alpha"; }, readyWaitMs));
        p.player->setOutput(QString(c.chosen));
        p.toggle();
        ASSERT_TRUE(p.player->isPlaying());
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.streamSink() == QString(c.chosen); }, readyWaitMs));

        for (const char* sink : c.defaults) {
            const int announced = p.driver->announced;
            ASSERT_TRUE(server.pactl({"set-default-sink", sink}));
            // The server has taken the new default; the player hears of it.
            EXPECT_EQ(server.streamSink(), QString(c.chosen)) << "default " << sink;
            ASSERT_TRUE(QTest::qWaitFor([&] { return p.driver->announced > announced; }, readyWaitMs));
            QCoreApplication::processEvents();
            EXPECT_EQ(server.streamSink(), QString(c.chosen)) << "default " << sink;
            EXPECT_EQ(p.player->outputName(), QString(c.chosenName)) << "default " << sink;
            EXPECT_TRUE(p.player->isPlaying()) << "default " << sink;
        }

        // Later plays stay there too.
        p.player->toggle(p.track);
        p.player->toggle(p.track);
        EXPECT_TRUE(p.player->isPlaying());
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.streamSink() == QString(c.chosen); }, readyWaitMs));
        EXPECT_EQ(p.player->outputName(), QString(c.chosenName));
    }
}

TEST(PlayerRoutingTest, AServerKilledWhilePlayingAndStartedAgainPlaysAgainWithoutPilingUpThreads) {
    PrivateSoundServer server;
    if (!server.whyNot().isEmpty()) GTEST_SKIP() << server.whyNot().toStdString();
    PlayerOnAServer p(server.address(), 1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.player->outputName() == "Alpha"; }, readyWaitMs));
    p.toggle();
    ASSERT_TRUE(p.player->isPlaying());
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.player->currentTime() > 0.3; }, readyWaitMs));
    const int threads = threadCount();
    const int announced = p.driver->announced;

    // The loss is one change: playback pauses where it was, on no named device.
    server.kill();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !p.player->isPlaying(); }, readyWaitMs));
    EXPECT_EQ(p.player->outputName(), "System output");
    EXPECT_GT(p.player->currentTime(), 0.3);
    runEventLoop(2500);
    EXPECT_LE(p.driver->announced, announced + 2);
    EXPECT_LE(p.driver->attempts(), 5);

    ASSERT_TRUE(server.start());
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.player->outputName() == "Alpha"; }, 3 * readyWaitMs));
    const double before = p.player->currentTime();
    p.player->toggle(p.track);
    EXPECT_TRUE(p.player->isPlaying());
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.player->currentTime() > before + 0.3; }, readyWaitMs));
    EXPECT_LE(threadCount(), threads + 1) << "no thread is left behind by the loss";
}

// A file whose every frame tells its own place: the left channel holds the
// frame's index modulo 65536, the right the rest of it, neither ever exactly
// 0, which is the silence between plays.
constexpr std::int64_t countSpan = 65536;
float countLow(std::int64_t frame) { return (static_cast<float>(frame % countSpan) + 0.5f) / countSpan - 0.5f; }
float countHigh(std::int64_t frame) { return static_cast<float>(frame / countSpan + 1) / 128.0f; }
std::int64_t countedFrame(float low, float high) {
    return std::llround((low + 0.5f) * countSpan - 0.5f) + countSpan * (std::llround(high * 128.0f) - 1);
}

std::filesystem::path writeCountingFile(const std::filesystem::path& path, double seconds) {
    const auto frames = static_cast<std::int64_t>(seconds * audio::graphRate);
    std::vector<float> samples;
    samples.reserve(static_cast<std::size_t>(2 * frames));
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        samples.push_back(countLow(frame));
        samples.push_back(countHigh(frame));
    }
    std::ofstream(path, std::ios::binary)
        << testing::wavBytes(testing::wav(std::move(samples), 2, audio::graphRate, true));
    return path;
}

// The stretches of a recording of the counting file, each as the file's
// frames it held, first and last.
struct Heard {
    std::int64_t first;
    std::int64_t last;
};
std::vector<Heard> stretchesOf(const QByteArray& recording) {
    std::vector<Heard> heard;
    const auto frames = static_cast<std::size_t>(recording.size()) / (2 * sizeof(float));
    bool sounding = false;
    for (std::size_t i = 0; i < frames; ++i) {
        float sample[2];
        std::memcpy(sample, recording.constData() + i * sizeof sample, sizeof sample);
        const bool silent = sample[0] == 0.0f && sample[1] == 0.0f;
        if (silent) {
            sounding = false;
            continue;
        }
        const std::int64_t frame = countedFrame(sample[0], sample[1]);
        // A new stretch starts after a silence, or where the file does not go on.
        if (!sounding || frame != heard.back().last + 1) heard.push_back({frame, frame});
        heard.back().last = frame;
        sounding = true;
    }
    return heard;
}

TEST(PlayerResumeTest, AResumeGoesOnFromWhereThePauseStoppedTheSound) {
    PrivateSoundServer server;
    if (!server.whyNot().isEmpty()) GTEST_SKIP() << server.whyNot().toStdString();
    QByteArray recording;  // outlives the recorder, which may still hand some over as it goes
    std::unique_ptr<QProcess> recorder = server.recordAlpha();
    if (!recorder) GTEST_SKIP() << "parec is not installed";
    QObject::connect(recorder.get(), &QProcess::readyReadStandardOutput,
                     [&] { recording += recorder->readAllStandardOutput(); });

    PlayerOnAServer p(server.address(), 1.0);
    p.track.file = writeCountingFile(p.folder.filePath("count.wav").toStdString(), 40.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.player->outputName() == "Alpha"; }, readyWaitMs));
    Player& player = *p.player;
    std::mt19937 random(7);
    const auto playFor = [&](double lowest, double highest) {
        const double until = player.currentTime() + std::uniform_real_distribution(lowest, highest)(random);
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.currentTime() >= until; }, readyWaitMs));
    };

    // Rounds of pauses and resumes: from the start, after a play that ran to
    // the file's end, after steps taken while playing, and on a new stream
    // after the output went elsewhere and came back.
    std::vector<double> kept;
    for (int round = 0; round < 12; ++round) {
        if (round % 4 == 1) {
            player.seek(p.track, 0.98);
            p.toggle();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }, readyWaitMs));
        } else if (round % 4 == 2) {
            p.toggle();
            for (int bars : {1, 1, -1, 1, -1, 1}) {
                playFor(0.05, 0.2);
                player.step(p.track, bars);
            }
        } else if (round % 4 == 3) {
            player.setOutput(QString("beta"));
            player.setOutput(QString("alpha"));
        }
        for (int pause = 0; pause < 3; ++pause) {
            if (!player.isPlaying()) p.toggle();
            ASSERT_TRUE(player.isPlaying());
            playFor(0.1, 0.6);
            player.toggle(p.track);
            ASSERT_FALSE(player.isPlaying());
            kept.push_back(player.currentTime());
        }
        p.toggle();
        playFor(0.1, 0.3);
        player.toggle(p.track);
    }
    // The last play, heard to its end.
    const auto resumedAt = [](double place) { return static_cast<std::int64_t>(place * audio::graphRate); };
    const auto lastPlayHeard = [&] {
        const std::vector<Heard> heard = stretchesOf(recording);
        return std::any_of(heard.begin(), heard.end(), [&](const Heard& h) {
            return h.first == resumedAt(kept.back()) && h.last - h.first >= resumedAt(0.05);
        });
    };
    ASSERT_TRUE(QTest::qWaitFor(lastPlayHeard, readyWaitMs));

    // Each resume starts where its pause kept the place, and the sound before
    // it stopped there: at most a few milliseconds of the output's timing
    // skipped, or a little more heard again.
    const std::vector<Heard> heard = stretchesOf(recording);
    const std::int64_t mostSkipped = resumedAt(0.010);
    const std::int64_t mostRepeated = resumedAt(0.030);
    for (const double place : kept) {
        const auto resumed =
            std::find_if(heard.begin() + 1, heard.end(), [&](const Heard& h) { return h.first == resumedAt(place); });
        ASSERT_NE(resumed, heard.end()) << "no resume heard from " << place << " s";
        const std::int64_t skipped = resumed->first - std::prev(resumed)->last - 1;
        const std::string said = "kept " + std::to_string(place) + " s, the sound stopped at " +
                                 std::to_string(static_cast<double>(std::prev(resumed)->last) / audio::graphRate) +
                                 " s";
        EXPECT_LE(skipped, mostSkipped) << said;
        EXPECT_GE(skipped, -mostRepeated) << said;
    }
}

}  // namespace
}  // namespace brimtone

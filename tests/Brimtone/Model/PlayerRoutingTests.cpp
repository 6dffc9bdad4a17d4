// Routing through a private PulseAudio server with two null sinks, started
// for this test alone in a folder of its own.

#include "Brimtone/Model/PlayerHarness.hpp"
#include "BrimtoneAudio/PulseDriver.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>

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
        daemon_.start(program_,
                      {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr",
                       "--log-level=error", "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket(),
                       "-L", "module-null-sink sink_name=alpha sink_properties=device.description=Alpha", "-L",
                       "module-null-sink sink_name=beta sink_properties=device.description=Beta"});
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

}  // namespace
}  // namespace brimtone

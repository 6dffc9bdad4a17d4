// Routing through a private PulseAudio server with two null sinks, started
// for this test alone in a folder of its own.

#include "Brimtone/Model/PlayerHarness.hpp"
#include "BrimtoneAudio/PulseDriver.hpp"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

namespace brimtone {
namespace {

constexpr int readyWaitMs = 10000;

class PrivateSoundServer {
public:
    PrivateSoundServer() {
        const QString program = QStandardPaths::findExecutable("pulseaudio");
        pactl_ = QStandardPaths::findExecutable("pactl");
        if (program.isEmpty() || pactl_.isEmpty() || !folder_.isValid()) {
            why_ = "pulseaudio or pactl is not installed";
            return;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", folder_.path());
        environment.insert("HOME", folder_.path());
        environment.remove("PULSE_SERVER");
        daemon_.setProcessEnvironment(environment);
        daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon_.start(program, {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                "--log-target=stderr", "--log-level=error", "-L",
                                "module-native-protocol-unix auth-anonymous=1 socket=" + socket(), "-L",
                                "module-null-sink sink_name=alpha sink_properties=device.description=Alpha", "-L",
                                "module-null-sink sink_name=beta sink_properties=device.description=Beta"});
        if (!daemon_.waitForStarted(readyWaitMs) ||
            !QTest::qWaitFor([&] { return daemon_.state() != QProcess::Running || pactl({"info"}).has_value(); },
                             readyWaitMs) ||
            !pactl({"info"})) {
            why_ = "a private PulseAudio server did not start here";
        }
    }
    ~PrivateSoundServer() { stop(); }

    void stop() {
        if (daemon_.state() == QProcess::NotRunning) return;
        daemon_.terminate();
        if (!daemon_.waitForFinished(readyWaitMs)) daemon_.kill();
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
        return std::make_unique<audio::PulseDriver>(graph, address);
    };
    setup.loadVoice = [] { return std::unique_ptr<audio::KeyVoice>(); };
    setup.settings = &settings;
    Player player(std::move(setup));

    std::vector<QString> names;
    for (const AudioOutputDevice& device : player.outputDevices()) names.push_back(device.name);
    EXPECT_EQ(names, (std::vector<QString>{"Alpha", "Beta"}));
    EXPECT_EQ(player.outputName(), "Alpha");

    const PlayerTrack track{QUuid::createUuid(),
                            test::writeWav(folder.filePath("a.wav").toStdString(), 60.0, 8000, 440, 0.0),
                            std::nullopt};
    player.toggle(track);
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

TEST(PlayerRoutingTest, NoSoundServerMeansSilentFailureAndSystemOutput) {
    QTemporaryDir folder;
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    Player::Setup setup;
    const std::string nowhere = "unix:" + folder.filePath("no-server").toStdString();
    setup.makeDriver = [nowhere](audio::AudioGraph& graph) { return std::make_unique<audio::PulseDriver>(graph, nowhere); };
    setup.loadVoice = [] { return std::unique_ptr<audio::KeyVoice>(); };
    setup.settings = &settings;
    Player player(std::move(setup));
    EXPECT_EQ(player.outputName(), "System output");
    EXPECT_TRUE(player.outputDevices().empty());
    const PlayerTrack track{QUuid::createUuid(),
                            test::writeWav(folder.filePath("a.wav").toStdString(), 2.0, 8000, 440, 0.0), std::nullopt};
    player.toggle(track);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(player.isLoaded(track));
    player.playKey(MusicalKey{0, Mode::major}, 0, std::nullopt, audio::KeyPhrase::chord);
    EXPECT_FALSE(player.isPlayingKey());
}

}  // namespace
}  // namespace brimtone

#pragma once
// The built brimtone run as a user would run it, with nothing of the user's:
// private XDG folders and home, the offscreen platform, a private session bus
// and, where a case asks for one, a private PulseAudio server with a null
// sink. The harness drives the program over its bus interface and signals
// and reads what it leaves behind: the saved list, the analysis cache, crash
// reports, and its CPU time and threads in /proc.

#include "Brimtone/Platform/SessionBus.hpp"

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// Skips the test, saying why, where the program cannot be run here.
#define SKIP_WITHOUT_PROGRAM(harness) \
    if (const QString why = (harness).whyNot(); !why.isEmpty()) GTEST_SKIP() << why.toStdString()

namespace brimtone::program {

using namespace std::chrono_literals;

// A private PulseAudio server with one null sink, listening where a client
// looks by default under the given runtime folder ($XDG_RUNTIME_DIR/pulse).
class SoundServer {
public:
    explicit SoundServer(std::filesystem::path runtimeFolder);
    ~SoundServer();

    // Starts the server; false (with `whyNot`) where none starts here.
    bool start();
    void stop();  // ends it abruptly, as a crashed server would
    bool isRunning() const { return daemon_ && daemon_->state() != QProcess::NotRunning; }
    const QString& whyNot() const { return why_; }

    std::optional<QString> pactl(const QStringList& arguments) const;
    // The largest sample on the null sink's monitor during `span`, 0...1;
    // none when the monitor could not be recorded.
    std::optional<double> loudestOnMonitor(std::chrono::milliseconds span) const;

    static constexpr char sinkName[] = "brimtone_test_sink";

private:
    QString socket() const;
    QProcessEnvironment clientEnvironment() const;

    std::filesystem::path runtimeFolder_;
    std::unique_ptr<QProcess> daemon_;
    QString program_;
    QString pactl_;
    QString parec_;
    QString why_;
};

// How much of the machine the running program takes, from /proc.
struct ProcessUsage {
    double cpuSeconds = 0;  // user and system time so far
    int threads = 0;
};

// The launcher-entry signals the program sends on the bus, in order.
class LauncherWatch : public QObject {
    Q_OBJECT
public:
    struct Update {
        QString application;
        QVariantMap properties;
    };
    explicit LauncherWatch(QDBusConnection bus);
    const std::vector<Update>& updates() const { return updates_; }
    // The files the icon last showed as left to analyse; none while it shows
    // no batch.
    std::optional<int> remaining() const;

public slots:
    void received(const QString& application, const QVariantMap& properties);

private:
    std::vector<Update> updates_;
};

class ProgramHarness {
public:
    ProgramHarness();
    ~ProgramHarness();

    // Empty when the harness can run the program here; else why not.
    QString whyNot() const;

    // Runs the program on `other`'s data folder (XDG_DATA_HOME), as a second
    // login of the same user would; everything else stays its own.
    void shareDataFolderWith(const ProgramHarness& other);
    // Runs a copy of the program whose update service (feeds, archives,
    // feedback) is at a path under `server` ("http://127.0.0.1:port", not
    // longer than the address built in); empty when it will, else why not.
    QString useUpdateService(const QString& server);
    // The user's home folder, where plug-ins are installed.
    std::filesystem::path home() const;

    // The program's own folder, its saved list, cache and crash reports.
    std::filesystem::path dataFolder() const;
    std::filesystem::path savedList() const { return dataFolder() / "library.json"; }
    std::filesystem::path cacheFolder() const { return dataFolder() / "Cache"; }
    std::filesystem::path crashFolder() const;
    // Where Qt keeps the program's settings.
    std::filesystem::path settingsFile() const;
    std::filesystem::path settingsLock() const { return std::filesystem::path(settingsFile()).concat(".lock"); }
    // A folder for the test's audio files.
    std::filesystem::path media() const;
    std::filesystem::path runtimeFolder() const;

    QDBusConnection bus();

    // Starts the program with these arguments and waits (generously) until it
    // owns its bus name, which it claims once its event loop is about to run.
    bool launch(const QStringList& arguments = {});
    // Starts the program and returns at once, for a launch that may not own
    // the bus name; `wrapper` (as "nohup") is a program that runs it.
    bool start(const QStringList& arguments = {}, const QString& wrapper = {});
    // Whether the running program owns the application's bus name.
    bool ownsName();
    // The private session bus's address, for helper processes of a test.
    QString busAddress() const { return sessionBus_.address(); }
    bool isRunning() const;
    qint64 pid() const;
    // Sends the signal; the time until the program ended, or none when it
    // was still running after `limit` (it is then killed).
    std::optional<std::chrono::milliseconds> stop(int signal, std::chrono::milliseconds limit = 2s);
    // Whether the last run ended by a signal of its own (a crash) rather
    // than returning from main.
    bool crashed() const;
    int exitCode() const;
    // Everything the program wrote to standard output and error so far.
    QString output();

    // A method of the program's own bus interface; false with the error on failure.
    bool call(const QString& method, const QVariantList& arguments = {}, QString* error = nullptr);

    std::optional<ProcessUsage> usage() const;
    // Whether the program took under `coreShare` of one core over the next
    // `span`: it is idle, its launch steps and analyses over.
    bool quietFor(std::chrono::milliseconds span, double coreShare = 0.05) const;
    std::vector<std::filesystem::path> crashReports() const;
    // The paths the saved list holds, in list order; none when it cannot be read.
    std::optional<QStringList> savedPaths() const;

    // The entry files of the analysis cache, by name, with their inode: an
    // entry stored again is a new file under the same name.
    struct CacheEntry {
        std::string name;
        std::uintmax_t inode = 0;
        friend bool operator==(const CacheEntry&, const CacheEntry&) = default;
        friend void PrintTo(const CacheEntry& entry, std::ostream* out) { *out << entry.name << " #" << entry.inode; }
    };
    std::vector<CacheEntry> cacheEntries() const;

private:
    QProcessEnvironment environment() const;

    std::filesystem::path dataHome() const;

    QTemporaryDir root_;
    std::optional<std::filesystem::path> dataHome_;
    testsupport::SessionBus sessionBus_;
    std::optional<QDBusConnection> bus_;
    QString programPath_ = QStringLiteral(BRIMTONE_PROGRAM);
    std::unique_ptr<QProcess> program_;
    QByteArray output_;
};

// A stereo 44.1 kHz 16-bit WAV of `seconds`: a tone pulsing at 120 BPM, so
// the analysis has a key and a tempo to find.
std::filesystem::path writeTone(const std::filesystem::path& file, double seconds, double frequency);

// `count` tones of `seconds` each, named tone-0.wav, tone-1.wav ... in `folder`.
std::vector<std::filesystem::path> writeTones(const std::filesystem::path& folder, int count, double seconds);
// The files as command-line arguments.
QStringList arguments(const std::vector<std::filesystem::path>& files);

// Waits for `condition` up to `limit`, keeping the test's event loop turning.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

}  // namespace brimtone::program

/*
 * Runs the built program as a child process in a private, throwaway environment and observes it
 * from the outside. The environment has its own folders, session bus, display-less platform and,
 * when a test asks, a private sound server. ProgramHarness starts the process with its own XDG
 * folders, then waits until the process owns the program's bus name. After that it drives the
 * program through bus calls and reads its saved list, cache, crash reports, settings and CPU use
 * straight from disk or /proc. SoundServer supplies a null sink whose monitor can be recorded, and
 * LauncherWatch collects the launcher progress signals. The free functions write test WAV files
 * and poll conditions while the Qt event loop keeps running.
 */
#include "Program/ProgramHarness.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace brimtone::program {

namespace fs = std::filesystem;

namespace {

// Bus name, object path and interface that launch(), ownsName() and call() address; each call goes
// to this one object.
constexpr char serviceName[] = "com.brimtone.Brimtone";
constexpr char objectPath[] = "/com/brimtone/Brimtone";
constexpr char interfaceName[] = "com.brimtone.Brimtone";
// Starting Qt, the window and the bus takes well under a second; a loaded
// test machine gets twenty times that.
constexpr auto launchLimit = 20s;
// Used as a millisecond limit for server start, pactl and parec runs and process shutdowns.
constexpr int serverReadyMs = 10000;

// Converts a filesystem path to a QString by way of its narrow string form.
QString text(const fs::path& path) { return QString::fromStdString(path.string()); }

fs::path folderOf(const QTemporaryDir& root, const char* name) { return fs::path(root.path().toStdString()) / name; }

}  // namespace

// ---- SoundServer ----------------------------------------------------------

SoundServer::SoundServer(fs::path runtimeFolder) : runtimeFolder_(std::move(runtimeFolder)) {
    // An empty result means the tool is not on PATH; start() checks all three before doing
    // anything.
    program_ = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    pactl_ = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    parec_ = QStandardPaths::findExecutable(QStringLiteral("parec"));
}

// Asks the daemon to end first, and forces it only if it is still running after the limit.
SoundServer::~SoundServer() {
    if (!isRunning()) return;
    daemon_->terminate();
    if (!daemon_->waitForFinished(serverReadyMs)) daemon_->kill();
    daemon_->waitForFinished(serverReadyMs);
}

QString SoundServer::socket() const { return text(runtimeFolder_ / "pulse" / "native"); }

// Points every client tool at this server's socket only, whatever PULSE_SERVER the test process
// inherited.
QProcessEnvironment SoundServer::clientEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket());
    return environment;
}

// Returns false and sets why_ when the tools are missing or the server never answers. The daemon
// gets a HOME and XDG_RUNTIME_DIR under runtimeFolder_, so it shares no state with a server of the
// user's.
bool SoundServer::start() {
    if (program_.isEmpty() || pactl_.isEmpty() || parec_.isEmpty()) {
        why_ = QStringLiteral("pulseaudio, pactl or parec is not installed (packages pulseaudio, pulseaudio-utils)");
        return false;
    }
    std::error_code ignored;
    fs::create_directories(runtimeFolder_ / "pulse", ignored);
    fs::create_directories(runtimeFolder_ / "pulse-home", ignored);
    daemon_ = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), text(runtimeFolder_));
    environment.insert(QStringLiteral("HOME"), text(runtimeFolder_ / "pulse-home"));
    // An inherited PULSE_SERVER would point the daemon's own environment at another server, so it
    // is removed.
    environment.remove(QStringLiteral("PULSE_SERVER"));
    daemon_->setProcessEnvironment(environment);
    daemon_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon_->start(
        program_, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                   QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"),
                   QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                   QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket(),
                   QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=%1").arg(QLatin1String(sinkName))});
    // Ready means started, answering `pactl info` within the limit, and still running. A daemon
    // that exits early ends the wait at once and then fails the last isRunning() check.
    const bool ready = daemon_->waitForStarted(serverReadyMs) &&
                       waitFor([&] { return !isRunning() || pactl({QStringLiteral("info")}).has_value(); },
                               std::chrono::milliseconds(serverReadyMs)) &&
                       isRunning();
    if (!ready) why_ = QStringLiteral("a private PulseAudio server did not start here");
    return ready;
}

// Unlike the destructor, kills at once with no polite request first.
void SoundServer::stop() {
    if (!isRunning()) return;
    daemon_->kill();
    daemon_->waitForFinished(serverReadyMs);
}

// Empty optional on a timeout or a non-zero exit; otherwise whatever pactl printed.
std::optional<QString> SoundServer::pactl(const QStringList& arguments) const {
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.start(pactl_, arguments);
    if (!process.waitForFinished(serverReadyMs) || process.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Records the null sink's monitor for about `span` and returns the peak amplitude as a fraction of
// full scale. It returns nothing when parec does not start or fewer than two bytes arrive.
std::optional<double> SoundServer::loudestOnMonitor(std::chrono::milliseconds span) const {
    QProcess recorder;
    recorder.setProcessEnvironment(clientEnvironment());
    // One channel of signed 16-bit little-endian samples at 8000 Hz, so every two bytes make one
    // sample.
    recorder.start(parec_, {QStringLiteral("--device=%1.monitor").arg(QLatin1String(sinkName)), QStringLiteral("--raw"),
                            QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                            QStringLiteral("--rate=8000"), QStringLiteral("--latency-msec=50")});
    if (!recorder.waitForStarted(serverReadyMs)) return std::nullopt;
    QByteArray samples;
    const auto end = std::chrono::steady_clock::now() + span;
    // Reads in slices of up to 50 ms, so a recorder that dies early ends the loop before the span
    // is over.
    while (std::chrono::steady_clock::now() < end && recorder.state() == QProcess::Running) {
        recorder.waitForReadyRead(50);
        samples += recorder.readAllStandardOutput();
    }
    // Output still buffered after the recorder is asked to end is read once more, so the tail is
    // not lost.
    recorder.terminate();
    recorder.waitForFinished(serverReadyMs);
    samples += recorder.readAllStandardOutput();
    if (samples.size() < 2) return std::nullopt;
    int loudest = 0;
    // Each pair is low byte then high byte. Bytes 0x00, 0x80 give -32768, whose absolute value
    // 32768 yields 1.0. A trailing odd byte is skipped.
    for (qsizetype i = 0; i + 1 < samples.size(); i += 2) {
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(samples[i]) |
                                                      (static_cast<std::uint8_t>(samples[i + 1]) << 8));
        loudest = std::max(loudest, std::abs(int(sample)));
    }
    return loudest / 32768.0;
}

// ---- LauncherWatch --------------------------------------------------------

LauncherWatch::LauncherWatch(QDBusConnection bus) {
    // Empty service and path match an Update signal from any sender and object, so the watch needs
    // no knowledge of which connection the program emits on.
    bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"),
                this, SLOT(received(QString, QVariantMap)));
}

void LauncherWatch::received(const QString& application, const QVariantMap& properties) {
    updates_.push_back({application, properties});
}

// The badge count of the latest update, or nothing when no update arrived or the latest one hides
// the progress bar.
std::optional<int> LauncherWatch::remaining() const {
    if (updates_.empty()) return std::nullopt;
    const QVariantMap& last = updates_.back().properties;
    if (!last.value(QStringLiteral("progress-visible")).toBool()) return std::nullopt;
    return last.value(QStringLiteral("count")).toInt();
}

// ---- ProgramHarness -------------------------------------------------------

ProgramHarness::ProgramHarness() {
    // Every folder the environment points at is made under root_, so each harness starts empty and
    // is removed along with root_.
    for (const char* name : {"config", "data", "cache", "state", "home", "media"})
        QDir().mkpath(text(folderOf(root_, name)));
    // The runtime folder is made private to the owner, as the XDG runtime folder is required to
    // be.
    QDir().mkpath(text(runtimeFolder()));
    ::chmod(runtimeFolder().c_str(), 0700);
    // Never let the client library start a sound server of its own: a case
    // without a server means no server.
    QDir().mkpath(text(folderOf(root_, "config") / "pulse"));
    QFile clientConfig(text(folderOf(root_, "config") / "pulse" / "client.conf"));
    if (clientConfig.open(QIODevice::WriteOnly)) clientConfig.write("autospawn = no\n");
}

// A program still running when the harness goes is killed without a signal it could handle.
ProgramHarness::~ProgramHarness() {
    if (isRunning()) {
        program_->kill();
        program_->waitForFinished(5000);
    }
}

// An empty text means the program can be run here; the first missing requirement is reported
// otherwise.
QString ProgramHarness::whyNot() const {
    if (!root_.isValid()) return QStringLiteral("no temporary folder");
    if (!sessionBus_.available()) return sessionBus_.whyNot();
    if (!QFile::exists(QStringLiteral(BRIMTONE_PROGRAM))) return QStringLiteral("the program is not built");
    return {};
}

// Only the data folder is shared. Settings, cache, state and runtime stay under each harness's own
// root.
void ProgramHarness::shareDataFolderWith(const ProgramHarness& other) { dataHome_ = other.dataHome(); }

// Runs the program from a patched copy that contacts `server` instead of the built-in update
// address, and returns an error text or an empty string. Only occurrences ending in a NUL byte are
// replaced, each with a string of the same length, so no other byte of the file moves.
QString ProgramHarness::useUpdateService(const QString& server) {
    // The address is a setting of the build, a text in the program's
    // constant data whose length the compiler may have taken: the copy holds
    // the server's address in its place, made as long by a path under it.
    const QByteArray built = QByteArrayLiteral(BRIMTONE_UPDATE_BASE);
    QByteArray base = server.toUtf8() + '/';
    if (base.size() > built.size()) return QStringLiteral("the server's address is longer than the one built in");
    // For example, a built address of 30 bytes and a server address of 21 bytes plus the slash (22
    // bytes) get 8 underscores appended.
    base.append(built.size() - base.size(), '_');
    QFile original(QStringLiteral(BRIMTONE_PROGRAM));
    if (!original.open(QIODevice::ReadOnly)) return QStringLiteral("the program cannot be read");
    QByteArray program = original.readAll();
    const QByteArray ended = built + '\0';
    int replaced = 0;
    // Every occurrence is replaced; the search resumes after the one just replaced.
    for (qsizetype at = program.indexOf(ended); at >= 0; at = program.indexOf(ended, at + ended.size())) {
        program.replace(at, built.size(), base);
        ++replaced;
    }
    if (replaced == 0) return QStringLiteral("the built-in address is not in the program");
    const fs::path folder = folderOf(root_, "program");
    QDir().mkpath(text(folder));
    QFile copy(text(folder / "brimtone"));
    // A short write counts as a failure, like a failed open.
    if (!copy.open(QIODevice::WriteOnly) || copy.write(program) != program.size()) return copy.errorString();
    copy.close();
    // The copy must be executable, or start() could not run it; only the owner gets any
    // permission.
    copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    programPath_ = copy.fileName();
    return {};
}

fs::path ProgramHarness::home() const { return folderOf(root_, "home"); }
// The data folder of another harness when shareDataFolderWith() set one, otherwise this harness's
// own.
fs::path ProgramHarness::dataHome() const { return dataHome_.value_or(folderOf(root_, "data")); }
fs::path ProgramHarness::dataFolder() const { return dataHome() / "Brimtone"; }
fs::path ProgramHarness::crashFolder() const { return folderOf(root_, "state") / "Brimtone" / "CrashReports"; }
fs::path ProgramHarness::settingsFile() const { return folderOf(root_, "config") / "Brimtone" / "Brimtone.conf"; }
fs::path ProgramHarness::media() const { return folderOf(root_, "media"); }
fs::path ProgramHarness::runtimeFolder() const { return folderOf(root_, "runtime"); }

// Connects once on first use and reuses that connection for every later call, signal watch and
// name lookup.
QDBusConnection ProgramHarness::bus() {
    if (!bus_) bus_ = sessionBus_.connect(QStringLiteral("program-harness"));
    return *bus_;
}

// Removes every display, sound and session variable, so the program cannot reach the user's
// desktop or sound server. Qt then runs with the offscreen platform on the harness's private bus,
// with all XDG folders under the root.
QProcessEnvironment ProgramHarness::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER", "PULSE_RUNTIME_PATH", "SESSION_MANAGER",
                             "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus_.address());
    environment.insert(QStringLiteral("HOME"), text(folderOf(root_, "home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), text(folderOf(root_, "config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), text(dataHome()));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), text(folderOf(root_, "cache")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), text(folderOf(root_, "state")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), text(runtimeFolder()));
    // Keeps the accessibility bridge from being started.
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    return environment;
}

// True only once the new process owns the service name, which it does only once it has reached
// that point of its start-up. A process that exits during the wait ends the wait early and makes
// the result false.
bool ProgramHarness::launch(const QStringList& arguments) {
    if (!start(arguments)) return false;
    QDBusConnection connection = bus();
    // Comparing the pid of the name's owner rules out another instance holding the name on the
    // same bus.
    const qint64 ownPid = program_->processId();
    return waitFor(
               [&] {
                   if (!isRunning()) return true;
                   const auto owner = connection.interface()->servicePid(QLatin1String(serviceName));
                   return owner.isValid() && qint64(owner.value()) == ownPid;
               },
               launchLimit) &&
           isRunning();
}

// Refuses to start a second process while one runs. The wrapper, when given, is run with the
// program path as its first argument.
bool ProgramHarness::start(const QStringList& arguments, const QString& wrapper) {
    if (isRunning()) return false;
    // Reads whatever the previous process still had buffered before it is replaced, so output()
    // keeps the text of every run.
    if (program_) output();  // keep what the last run said
    program_ = std::make_unique<QProcess>();
    program_->setProcessEnvironment(environment());
    program_->setProcessChannelMode(QProcess::MergedChannels);
    program_->setWorkingDirectory(text(media()));
    if (wrapper.isEmpty()) program_->start(programPath_, arguments);
    else program_->start(wrapper, QStringList{programPath_} + arguments);
    return program_->waitForStarted(5000);
}

bool ProgramHarness::ownsName() {
    if (!isRunning()) return false;
    const auto owner = bus().interface()->servicePid(QLatin1String(serviceName));
    return owner.isValid() && qint64(owner.value()) == program_->processId();
}

bool ProgramHarness::isRunning() const { return program_ && program_->state() != QProcess::NotRunning; }

qint64 ProgramHarness::pid() const { return program_ ? program_->processId() : 0; }

// Returns how long the program took to end after the signal, 0 ms if it was not running, or
// nothing if it outlived the limit. In that last case it is killed before returning.
std::optional<std::chrono::milliseconds> ProgramHarness::stop(int signal, std::chrono::milliseconds limit) {
    if (!isRunning()) return 0ms;
    const auto sent = std::chrono::steady_clock::now();
    ::kill(static_cast<pid_t>(program_->processId()), signal);
    const bool ended = program_->waitForFinished(static_cast<int>(limit.count()));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    if (!ended) {
        program_->kill();
        program_->waitForFinished(5000);
        return std::nullopt;
    }
    return took;
}

bool ProgramHarness::crashed() const { return program_ && program_->exitStatus() == QProcess::CrashExit; }

int ProgramHarness::exitCode() const { return program_ ? program_->exitCode() : -1; }

// Output accumulates across calls and runs, so each call returns everything said so far.
QString ProgramHarness::output() {
    if (program_) output_ += program_->readAll();
    return QString::fromLocal8Bit(output_);
}

// Blocks for up to 10 s. Any reply that is not an error message counts as success, and its
// contents are ignored.
bool ProgramHarness::call(const QString& method, const QVariantList& arguments, QString* error) {
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                          QLatin1String(interfaceName), method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus().call(message, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ErrorMessage) return true;
    if (error) *error = reply.errorMessage();
    return false;
}

// Parses /proc/<pid>/stat for CPU seconds and thread count; any unreadable or short line gives
// nothing.
std::optional<ProcessUsage> ProgramHarness::usage() const {
    if (!isRunning()) return std::nullopt;
    std::ifstream stat("/proc/" + std::to_string(program_->processId()) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    // The command name may hold blanks; the fields after it do not.
    const auto closing = line.rfind(')');
    if (closing == std::string::npos) return std::nullopt;
    // Skipping past ") " makes the first value field 3. So values[i] is field i+3: index 11 is
    // field 14, 12 is 15, and 17 is 20. That is why at least 18 values are required.
    std::istringstream fields(line.substr(closing + 2));
    std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
    // Fields 3 onwards: utime is field 14, stime 15, num_threads 20.
    if (values.size() < 18) return std::nullopt;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return ProcessUsage{(std::stod(values[11]) + std::stod(values[12])) / ticks, std::stoi(values[17])};
}

// CPU seconds per wall second over the span, compared with coreShare. For example, 0.1 s of CPU
// over a 1 s span is a share of 0.1. A process that has ended, or whose stat cannot be read, is
// never quiet.
bool ProgramHarness::quietFor(std::chrono::milliseconds span, double coreShare) const {
    const auto before = usage();
    // The span is the measurement itself: the CPU time taken over it.
    waitFor([] { return false; }, span);
    const auto after = usage();
    return before && after &&
           (after->cpuSeconds - before->cpuSeconds) / std::chrono::duration<double>(span).count() < coreShare;
}

std::vector<fs::path> ProgramHarness::crashReports() const {
    std::vector<fs::path> reports;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(crashFolder(), error))
        if (entry.is_regular_file()) reports.push_back(entry.path());
    return reports;
}

std::optional<QStringList> ProgramHarness::savedPaths() const {
    QFile file(text(savedList()));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) return std::nullopt;
    QStringList paths;
    for (const QJsonValue& entry : document.object().value(QStringLiteral("files")).toArray())
        paths << entry.toObject().value(QStringLiteral("path")).toString();
    return paths;
}

// Returns each cache file by name and inode, so tests can tell an entry left in place from one
// deleted and written again.
std::vector<ProgramHarness::CacheEntry> ProgramHarness::cacheEntries() const {
    std::vector<CacheEntry> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(cacheFolder(), error)) {
        const std::string name = entry.path().filename().string();
        struct stat status {};
        // Names starting with a dot are skipped, as are names not ending in .json; files that
        // vanish between listing and stat are skipped too.
        if (name.starts_with('.') || !name.ends_with(".json") || ::stat(entry.path().c_str(), &status) != 0) continue;
        entries.push_back({name, status.st_ino});
    }
    // Sorted by name so two listings compare equal regardless of directory order.
    std::ranges::sort(entries, {}, &CacheEntry::name);
    return entries;
}

// ---- Test audio -----------------------------------------------------------

fs::path writeTone(const fs::path& file, double seconds, double frequency) {
    // Writes a 16-bit stereo PCM WAV file at 44.1 kHz holding a sine whose loudness pulses every
    // half second, and returns the path.
    constexpr std::uint32_t rate = 44100;
    constexpr std::uint16_t channels = 2, bytesPerSample = 2;
    constexpr double beatSeconds = 0.5;  // 120 BPM
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    // For example, 2.0 s gives 88200 frames and 88200 × 2 × 2 = 352800 data bytes.
    const std::uint32_t dataBytes = frames * channels * bytesPerSample;
    std::ofstream out(file, std::ios::binary);
    auto put = [&out](auto value) { out.write(reinterpret_cast<const char*>(&value), sizeof value); };
    out.write("RIFF", 4);
    // The RIFF size counts everything after these 8 bytes: the 36 bytes of header up to and
    // including the data chunk's size, plus the data.
    put(std::uint32_t(36 + dataBytes));
    out.write("WAVEfmt ", 8);
    put(std::uint32_t(16));
    put(std::uint16_t(1));
    put(channels);
    put(rate);
    put(std::uint32_t(rate * channels * bytesPerSample));
    put(std::uint16_t(channels * bytesPerSample));
    put(std::uint16_t(8 * bytesPerSample));
    out.write("data", 4);
    put(dataBytes);
    std::vector<std::int16_t> block;
    block.reserve(2 * rate);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        const double t = frame / double(rate);
        const double sinceBeat = std::fmod(t, beatSeconds);
        // Level is 0.7 at each beat and decays toward 0.2 before the next one, so the peak stays
        // below full scale.
        const double level = 0.2 + 0.5 * std::exp(-sinceBeat * 12);
        const auto sample = static_cast<std::int16_t>(32767 * level * std::sin(2 * std::numbers::pi * frequency * t));
        block.push_back(sample);
        block.push_back(sample);
        // Samples are written in blocks of one second (2 × rate values) and once more at the last
        // frame, so memory stays bounded for long tones.
        if (block.size() >= 2 * rate || frame + 1 == frames) {
            out.write(reinterpret_cast<const char*>(block.data()),
                      std::streamsize(block.size() * sizeof(std::int16_t)));
            block.clear();
        }
    }
    return file;
}

// Files are named tone-0.wav, tone-1.wav and so on, at 220 Hz plus 20 Hz per index, so no two
// files share a frequency.
std::vector<fs::path> writeTones(const fs::path& folder, int count, double seconds) {
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i)
        files.push_back(writeTone(folder / ("tone-" + std::to_string(i) + ".wav"), seconds, 220.0 + 20 * i));
    return files;
}

QStringList arguments(const std::vector<fs::path>& files) {
    QStringList list;
    for (const fs::path& file : files) list << text(file);
    return list;
}

// Polls the condition while processing Qt events, so bus signals and process output keep arriving
// during the wait; true once the condition holds within the limit.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return QTest::qWaitFor(condition, static_cast<int>(limit.count()));
}

}  // namespace brimtone::program

// Quitting the real program while it works: it ends promptly and cleanly,
// leaves no crash report for the next launch, and keeps the list.

#include "Program/ProgramHarness.hpp"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <map>

namespace brimtone::program {
namespace {

namespace fs = std::filesystem;

class ProgramQuit : public ::testing::Test {
protected:
    // Of lengths that rise from file to file, so that they end one by one
    // however many are analysed at once, and long enough that each moment
    // below falls while the longest is still analysed; written once for all
    // cases.
    static void SetUpTestSuite() {
        media_ = new QTemporaryDir;
        const fs::path folder = media_->path().toStdString();
        for (int i = 0; i < fileCount; ++i)
            files_.push_back(
                writeTone(folder / ("tone-" + std::to_string(i) + ".wav"), 60.0 + 20.0 * i, 220.0 + 20 * i));
    }
    static void TearDownTestSuite() {
        delete media_;
        media_ = nullptr;
        files_.clear();
    }

    static constexpr int fileCount = 8;
    static QTemporaryDir* media_;
    static std::vector<fs::path> files_;
};

QTemporaryDir* ProgramQuit::media_ = nullptr;
std::vector<fs::path> ProgramQuit::files_;

TEST_F(ProgramQuit, ASignalDuringAnalysisEndsTheProgramPromptlyAndCleanly) {
    // A moment is awaited on the launcher icon, which shows the batch from its
    // start with the files left; the files are listed by then.
    constexpr auto batchLimit = 300s;  // the first wave of files takes seconds; a loaded machine far longer
    struct Case {
        const char* name;
        int signal;
        int left;  // the signal goes once the icon shows at most this many files left
    };
    const Case cases[] = {
        {"while the first files are analysed", SIGTERM, fileCount},
        {"while more are analysed", SIGTERM, fileCount - 1},
        {"later in the batch", SIGTERM, fileCount / 2},
        {"interrupted from the terminal", SIGINT, fileCount},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ProgramHarness program;
        SKIP_WITHOUT_PROGRAM(program);
        // With a sound server where one starts, so that only the quit is
        // measured here (the program without one has a case of its own).
        SoundServer server(program.runtimeFolder());
        server.start();
        LauncherWatch launcher(program.bus());
        ASSERT_TRUE(program.launch(arguments(files_))) << program.output().toStdString();
        const auto reached = [&] { return launcher.remaining() && *launcher.remaining() <= row.left; };
        const auto over = [&] { return program.cacheEntries().size() == files_.size(); };
        ASSERT_TRUE(waitFor([&] { return reached() || over() || !program.isRunning(); }, batchLimit))
            << launcher.updates().size() << " launcher updates; " << program.output().toStdString();
        ASSERT_TRUE(program.isRunning()) << program.output().toStdString();
        ASSERT_TRUE(reached() && !over()) << "the batch ended before the moment came: nothing was tested";

        const auto took = program.stop(row.signal, 2s);
        ASSERT_TRUE(took.has_value()) << "still running 2 s after the signal: " << program.output().toStdString();
        EXPECT_FALSE(program.crashed()) << program.output().toStdString();
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(program.crashReports().empty());
        EXPECT_EQ(program.savedPaths(), std::optional(arguments(files_)));
    }
}

// The update service on the loopback address: the plug-in offer feed offers
// a newer Pitchline, whose archive's server never ends its answer, as a
// server on a bad line would: it sends the head and a byte, then one byte
// every 25 s, or nothing at all. Every other address is not found.
class DrippingService {
public:
    explicit DrippingService(bool drips) : drips_(drips) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(*socket); });
            }
        });
        QObject::connect(&drip_, &QTimer::timeout, [this] {
            if (archive_) archive_->write("x");
        });
    }
    bool isListening() const { return server_.isListening(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    // Whether the archive was asked for, and all of its answer so far went out.
    bool archiveUnderWay() const { return archive_ && archive_->bytesToWrite() == 0; }

private:
    void answer(QTcpSocket& socket) {
        QByteArray& request = requests_[&socket];
        request += socket.readAll();
        if (!request.contains("\r\n\r\n")) return;
        // The program's service is at a path under this server.
        const QByteArray path = request.split(' ').value(1);
        request.clear();
        if (path.endsWith("/plugins/linux/beta.json")) {
            const QByteArray feed = R"({"plugins": [{"id": "pitchline", "version": "9.0", "build": 900, )"
                                    R"("size": 100000000, "edSignature": "c2lnbmF0dXJl", "notes": "", "url": ")" +
                                    base().toUtf8() + R"(/pitchline.zip"}]})";
            socket.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                         QByteArray::number(feed.size()) + "\r\n\r\n" + feed);
        } else if (path == "/pitchline.zip") {
            archive_ = &socket;
            if (!drips_) return;
            socket.write("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\nETag: \"v9\"\r\n\r\nx");
            drip_.start(25'000);
        } else {
            socket.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        }
    }

    bool drips_;
    QTcpServer server_;
    QTimer drip_;
    QPointer<QTcpSocket> archive_;
    std::map<QTcpSocket*, QByteArray> requests_;
};

TEST(ProgramQuitMidTransfer, QuittingWhileAPluginDownloadsEndsTheProgramPromptly) {
    // The offer feed is fetched 6 s after launch, then the download begins.
    constexpr auto downloadLimit = 120s;
    struct Case {
        const char* name;
        bool drips;
        int signal;
    };
    const Case cases[] = {
        {"a server that drips a byte every 25 s", true, SIGTERM},
        {"a server that never answers", false, SIGTERM},
        {"interrupted from the terminal", true, SIGINT},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ProgramHarness program;
        SKIP_WITHOUT_PROGRAM(program);
        DrippingService service(row.drips);
        ASSERT_TRUE(service.isListening());
        if (const QString why = program.useUpdateService(service.base()); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // An installed Pitchline, older than the one offered: it is updated by itself.
        const QString installed =
            QString::fromStdString((program.home() / ".vst3" / "Brimtone Pitchline.vst3").string());
        ASSERT_TRUE(QDir().mkpath(installed));
        ASSERT_TRUE(program.launch()) << program.output().toStdString();
        ASSERT_TRUE(waitFor([&] { return service.archiveUnderWay() || !program.isRunning(); }, downloadLimit))
            << program.output().toStdString();
        ASSERT_TRUE(program.isRunning()) << program.output().toStdString();

        const auto took = program.stop(row.signal, 2s);
        ASSERT_TRUE(took.has_value()) << "still running 2 s after the signal: " << program.output().toStdString();
        EXPECT_FALSE(program.crashed()) << program.output().toStdString();
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(program.crashReports().empty());
        // Nothing of the download took the installed plug-in's place.
        EXPECT_TRUE(QDir(installed).isEmpty());
        EXPECT_TRUE(QDir(installed).exists());
        // The next launch is the only instance.
        ASSERT_TRUE(program.launch()) << program.output().toStdString();
        EXPECT_TRUE(program.ownsName());
        EXPECT_TRUE(program.stop(SIGTERM, 10s).has_value());
    }
}

}  // namespace
}  // namespace brimtone::program

/*
 * Drives LinuxUpdateFramework end to end against a loopback HTTP server that serves a feed, signed
 * tar.gz archives and endless refusals. The fixture writes an installed folder holding build 42
 * and builds the framework with a manual scheduler, memory defaults and a relauncher that only
 * records. RecordingDriver stands in for the user interface: it logs each callback as an event
 * string and keeps the pending reply so a test can answer it. Most tests publish an archive, call
 * make() and checkAndDownload(), then check the events, the error text, the staging folder and the
 * installed files. Installation::kindOf and ProcessRelauncher are also tested on their own.
 */
#include "Brimtone/Updates/LinuxUpdateFramework.hpp"

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Platform/Ed25519.hpp"
#include "Brimtone/Platform/SafeArchive.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "Brimtone/Support/LoopbackServer.hpp"
#include "Brimtone/Support/SigningKey.hpp"
#include "Brimtone/Support/TestArchive.hpp"
#include "Brimtone/Updates/AppcastFeed.hpp"
#include "Brimtone/Updates/UpdateDefaults.hpp"
#include "Brimtone/Updates/UpdateService.hpp"
#include "Brimtone/Updates/Updater.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <set>

#include <sys/stat.h>

using namespace brimtone;
using namespace std::chrono_literals;
using test::ArchiveEntry;
namespace fs = std::filesystem;

namespace {

// The build-info.json of a folder of the program's own holding `files`.
QByteArray buildInfo(long long build, const QString& files = QStringLiteral("\"brimtone\", \"build-info.json\"")) {
    // The build number fills both placeholders. buildInfo(42) gives build "42", version "1.42" and
    // files brimtone and build-info.json. Tests compare installed markers byte for byte with this
    // text, so its exact layout matters.
    return QStringLiteral(
               "{\"id\": \"com.brimtone.Brimtone\", \"build\": \"%1\", \"version\": \"1.%1\", \"files\": [%2]}")
        .arg(build)
        .arg(files)
        .toUtf8();
}

// The files the release archive carries. After an update, the installed marker equals
// buildInfo(43, releaseFiles).
const QString releaseFiles = QStringLiteral("\"brimtone\", \"build-info.json\", \"share/WhatsNew.md\"");

// A release archive: the program and its build-info.json at the top.
QByteArray releaseArchive(long long build, std::vector<ArchiveEntry> extra = {}, const QString& files = releaseFiles,
                          const QByteArray& program = "#!/bin/sh\necho new\n") {
    // The program gets mode 0755 and the marker lists releaseFiles, so the archive describes a
    // complete folder of the program's own. Entries in extra go after these four, which puts
    // hostile entries last.
    std::vector<ArchiveEntry> entries{
        ArchiveEntry::file("brimtone", program, 0755), ArchiveEntry::file("build-info.json", buildInfo(build, files)),
        ArchiveEntry::folder("share/"), ArchiveEntry::file("share/WhatsNew.md", "- New: things")};
    for (auto& entry : extra) entries.push_back(std::move(entry));
    // A tar.gz archive, matching the enclosure type application/gzip that makeFeed announces.
    return test::makeArchive(entries, test::ArchiveFormat::tarGz);
}

// Tests build items by aggregate initialization, so the field order (build, archivePath, length,
// signature, arch) is part of how cases read.
struct FeedItem {
    long long build;
    QString archivePath;  // empty: no enclosure
    qint64 length = 0;
    QString signature;
    QString arch = QStringLiteral("x86_64");
    bool informationOnly = false;
};

// Writes one item per FeedItem with version "<build>" and short version "1.<build>". Each
// description holds a one-entry change list, which the Engine test expects as notes.changes.size()
// == 1. The enclosure url is base followed by archivePath.
QByteArray makeFeed(const QString& base, const std::vector<FeedItem>& items) {
    QString xml =
        QStringLiteral("<?xml version=\"1.0\"?>\n<rss version=\"2.0\" xmlns:bt=\"urn:brimtone:update-feed\"><channel>");
    for (const FeedItem& item : items) {
        xml += QStringLiteral(
                   "<item><title>Brimtone</title><bt:version>%1</bt:version>"
                   "<bt:shortVersionString>1.%1</bt:shortVersionString>"
                   "<description><![CDATA[<ul><li>New: build %1</li></ul>]]></description>")
                   .arg(item.build);
        // Marks the item information-only and adds a link. An enclosure can still follow if
        // archivePath is set.
        if (item.informationOnly) xml += QStringLiteral("<bt:informationOnly/><link>https://brimtone.invalid/1</link>");
        // An item with an empty archivePath gets no enclosure at all, as build 44 in
        // FindsTheNewestItemForThisComputer.
        if (!item.archivePath.isEmpty()) {
            xml += QStringLiteral(
                       "<enclosure url=\"%1%2\" length=\"%3\" type=\"application/gzip\" "
                       "bt:edSignature=\"%4\" bt:arch=\"%5\"/>")
                       .arg(base, item.archivePath)
                       .arg(item.length)
                       .arg(item.signature, item.arch);
        }
        xml += QStringLiteral("</item>");
    }
    // Closes the channel only after every item, so an empty items list gives a valid feed with no
    // entries.
    return (xml + QStringLiteral("</channel></rss>")).toUtf8();
}

// Writes into storage the fixture owns through the two pointers. launch records the path and
// reports success without starting anything; quit only sets the flag.
struct RecordingRelauncher final : Relauncher {
    std::vector<QString>* launched;
    bool* quitted;
    RecordingRelauncher(std::vector<QString>* l, bool* q) : launched(l), quitted(q) {}
    bool launch(const QString& program, QString*) override {
        launched->push_back(program);
        return true;
    }
    void quit() override { *quitted = true; }
};

// Records the framework's callbacks and keeps the pending replies.
struct RecordingDriver final : UpdateUserDriver {
    // Callback names in arrival order; tests clear it before each step and compare whole sequences
    // or just the last one.
    std::vector<std::string> events;
    std::optional<UpdateItem> found;
    UpdateState state;
    UpdateReply reply;
    QString error;
    std::uint64_t expected = 0, received = 0;

    // Grants permission at once; FindsTheNewestItemForThisComputer expects automaticChecksKey to
    // be true right after make().
    void permissionRequested(const std::function<void(bool)>& answer) override { answer(true); }
    void userInitiatedCheckStarted() override { events.push_back("checking"); }
    // Keeps the reply, item and state so the test can inspect the offer and answer it later.
    void updateFound(const UpdateItem& item, UpdateState s, UpdateReply r) override {
        events.push_back("found");
        found = item;
        state = s;
        reply = std::move(r);
    }
    // Acknowledges at once so the framework can close the cycle without waiting on a user.
    void updateNotFound(const QString&, const Acknowledgement& ack) override {
        events.push_back("not found");
        ack();
    }
    // Keeps the text for comparison and acknowledges at once, as with updateNotFound.
    void updaterError(const QString& text, const Acknowledgement& ack) override {
        events.push_back("error");
        error = text;
        ack();
    }
    void downloadStarted() override { events.push_back("download"); }
    void expectedContentLength(std::uint64_t bytes) override { expected = bytes; }
    // Sums every chunk, so after a full download received equals the archive size, like expected.
    void dataReceived(std::uint64_t bytes) override { received += bytes; }
    void extractionStarted() override { events.push_back("extract"); }
    // Replaces the reply taken by updateFound; answering install here triggers the installation.
    void readyToInstall(UpdateReply r) override {
        events.push_back("ready");
        reply = std::move(r);
    }
    void installing() override { events.push_back("installing"); }
    void installedAndRelaunched(const Acknowledgement& ack) override { ack(); }
    void updateInFocus() override {}
    void dismissUpdateCycle() override { events.push_back("dismissed"); }

    // A cycle counts as ended when its last event waits on the user or closes the cycle.
    // "checking", "download" and "extract" are still in progress, and an empty list means nothing
    // has happened yet.
    bool ended() const {
        return !events.empty() && (events.back() == "error" || events.back() == "not found" ||
                                   events.back() == "ready" || events.back() == "found");
    }
};

struct LinuxFramework : ::testing::Test {
    QTemporaryDir root;
    // Uses root, which is declared above, so root's folder exists when this member is initialized;
    // swapping the two declarations would break that.
    QString installed = root.filePath(QStringLiteral("opt/Brimtone"));
    test::SigningKey key;
    test::LoopbackServer server;
    QByteArray feed;
    std::map<std::string, QByteArray> archives;
    // Archives answered whole in chunks, the connection closed before the
    // last one; a range past them is refused with a 416 giving their length.
    std::set<std::string> unfinished;
    // Status the feed route answers with; a case can change it between checks.
    int feedStatus = 200;
    // What the endless answers under "/endless/<status>" sent.
    std::shared_ptr<std::atomic<size_t>> endlessSent = std::make_shared<std::atomic<size_t>>(0);
    MemoryDefaults defaults;
    ManualScheduler scheduler;
    std::vector<QString> launched;
    bool quitted = false;
    // Holds the build information the framework under test sees; useKey replaces it.
    std::optional<BuildInfo::Replacement> build;
    // Copied into the options in make(), so it must be set before make() for it to take effect.
    std::function<void(const QString&)> signatureChecked;
    // make() replaces it, destroying the previous framework, so each case starts from a fresh one.
    std::unique_ptr<LinuxUpdateFramework> framework;
    RecordingDriver driver;

    void SetUp() override {
        // The installed folder is build 42, the same build useKey declares, so a feed item 43 is
        // newer and 42 is not.
        QDir().mkpath(installed);
        writeFile(installed + QStringLiteral("/brimtone"), "#!/bin/sh\necho old\n");
        writeFile(installed + QStringLiteral("/build-info.json"), buildInfo(42));
        // The handler reads feed and feedStatus at request time, so tests change them between
        // checks without registering the route again.
        server.server().Get("/appcast/linux/beta.xml", [this](const httplib::Request&, httplib::Response& response) {
            response.status = feedStatus;
            response.set_content(feed.toStdString(), "application/rss+xml");
        });
        server.server().Get(R"(/endless/(\d+))",
                            [sent = endlessSent](const httplib::Request& request, httplib::Response& response) {
                                test::serveEndless(response, std::stoi(request.matches[1]), sent);
                            });
        server.server().Get(R"(/archives/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
            auto found = archives.find(request.matches[1]);
            // Names not in archives get 404.
            if (found == archives.end()) {
                response.status = 404;
                return;
            }
            response.set_header("ETag", "\"a\"");
            // Archives not marked unfinished are answered whole in one response.
            if (!unfinished.contains(request.matches[1]))
                return response.set_content(found->second.toStdString(), "application/gzip");
            if (request.has_header("Range")) {
                response.status = 416;
                response.set_header("Content-Range", "bytes */" + std::to_string(found->second.size()));
                return;
            }
            // The first call (offset 0) writes the whole body of N bytes. The next call comes with
            // offset N and returns false, which ends the response before the last chunk. The
            // client has every byte but sees "Connection closed".
            response.set_chunked_content_provider("application/gzip",
                                                  [body = found->second](size_t offset, httplib::DataSink& sink) {
                                                      if (offset >= size_t(body.size())) return false;
                                                      sink.write(body.constData(), size_t(body.size()));
                                                      return true;
                                                  });
        });
        // The server runs before useKey, which records server.base() as the update base address.
        server.start();
        useKey(key.publicKeyBase64());
    }

    // Pass nullopt for no public key or any text as the key. The old Replacement is reset first so
    // it is gone before the new one is built.
    void useKey(std::optional<QString> publicKey) {
        build.reset();
        BuildInfo info = BuildInfo::current();
        info.version = QStringLiteral("1.42");
        info.build = QStringLiteral("42");
        info.updateBaseAddress = server.base();
        info.updatePublicKey = std::move(publicKey);
        build.emplace(info);
    }

    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    static QByteArray readFile(const QString& path) {
        QFile file(path);
        // Gives an empty array when the file can't be opened, so comparisons fail instead of the
        // test crashing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Publishes `bytes` as the archive of build `build`, signed by `signer`.
    void publish(long long buildNumber, const QByteArray& bytes, const test::SigningKey& signer, qint64 length = -1) {
        // The name is "<build>.tar.gz": 43 gives "43.tar.gz", served at /archives/43.tar.gz.
        const std::string name = std::to_string(buildNumber) + ".tar.gz";
        archives[name] = bytes;
        // The feed is replaced by this one item. length -1 announces the real size; other values
        // announce a wrong one. The signature covers exactly these bytes, so a later change to
        // archives[name] serves bytes it doesn't match.
        feed = makeFeed(server.base(), {{buildNumber, QString::fromStdString("/archives/" + name),
                                         length >= 0 ? length : bytes.size(), signer.signBase64(bytes)}});
    }

    // Per-user by default, with its work folder under root and the options taking signatureChecked
    // as it is now. The driver and feed address are set before start, and start must succeed.
    void make(Installation::Kind kind = Installation::Kind::perUser) {
        LinuxUpdateFramework::Options options;
        options.installation = {installed, QStringLiteral("brimtone"), kind};
        options.workFolder = root.filePath(QStringLiteral("cache/Updates"));
        options.architecture = QStringLiteral("x86_64");
        options.signatureChecked = signatureChecked;
        framework = std::make_unique<LinuxUpdateFramework>(options, defaults, scheduler,
                                                           std::make_unique<RecordingRelauncher>(&launched, &quitted));
        framework->setUserDriver(&driver);
        framework->setFeedAddress([] { return UpdateService::updateFeedAddress(ReleaseChannel::beta); });
        QString error;
        // An ASSERT inside a helper only returns from the helper, so the calling test goes on
        // after a failure here.
        ASSERT_TRUE(framework->start(&error));
    }

    void waitUntilEnded() {
        // Processes Qt events while waiting, up to 20 seconds, until the driver reports the end of
        // a cycle.
        ASSERT_TRUE(QTest::qWaitFor([this] { return driver.ended(); }, 20'000));
    }

    // Checks, answers install and waits for the end of the download.
    void checkAndDownload() {
        driver.events.clear();
        framework->checkForUpdates();
        waitUntilEnded();
        // A user check must first reach an offer; otherwise the download step below would wait on
        // nothing.
        ASSERT_EQ(driver.events.back(), "found");
        driver.events.clear();
        // The reply is moved out and cleared before it runs. If the call hands over a new reply
        // through readyToInstall, that assignment can't destroy the function that is still
        // running, and the new reply survives the call.
        std::exchange(driver.reply, nullptr)(UpdateChoice::install);
        waitUntilEnded();
    }
};

}  // namespace

TEST_F(LinuxFramework, FindsTheNewestItemForThisComputer) {
    const QByteArray archive = releaseArchive(43);
    archives["43.tar.gz"] = archive;
    // Only 43 qualifies: 41 is older than the installed 42, 44 has no enclosure and 45 is for
    // aarch64. So the offer must be 1.43, even though 45 is newer.
    feed = makeFeed(server.base(), {{41, "/archives/41.tar.gz", 10, "x"},
                                    {43, "/archives/43.tar.gz", archive.size(), key.signBase64(archive)},
                                    {44, {}, 0, {}},
                                    {45, "/archives/45.tar.gz", 10, "x", QStringLiteral("aarch64")}});
    make();
    EXPECT_TRUE(defaults.boolean(LinuxUpdateFramework::automaticChecksKey)) << "permission asked and granted";
    framework->checkForUpdates();
    // No second check can start while one is running.
    EXPECT_FALSE(framework->canCheckForUpdates());
    waitUntilEnded();
    EXPECT_EQ(driver.events, (std::vector<std::string>{"checking", "found"}));
    ASSERT_TRUE(driver.found);
    EXPECT_EQ(driver.found->displayVersion, QStringLiteral("1.43"));
    EXPECT_FALSE(driver.found->informationOnly);
    EXPECT_EQ(driver.state.stage, UpdateStage::notDownloaded);
    EXPECT_TRUE(driver.state.userInitiated);
    EXPECT_TRUE(framework->lastUpdateCheckDate());

    // Dismissing ends the cycle, so checking is possible again and the driver is told to dismiss.
    driver.reply(UpdateChoice::dismiss);
    EXPECT_TRUE(framework->canCheckForUpdates());
    EXPECT_EQ(driver.events.back(), "dismissed");
}

TEST_F(LinuxFramework, NothingNewerAndBrokenFeeds) {
    struct Case {
        const char* name;
        QByteArray feed;
        int status;
        const char* event;
        const char* error;
    };
    const QByteArray dtd =
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x \"y\">]><rss version=\"2.0\"><channel/></rss>";
    // The feed arrives as a 200 in every case but the server error. The oversized case is 2 << 20
    // = 2,097,152 spaces.
    const Case cases[] = {
        {"only older builds", makeFeed(server.base(), {{42, "/archives/x", 10, "x"}}), 200, "not found", ""},
        {"a document type", dtd, 200, "error", "The update feed carries a document type."},
        {"not a feed", "<html>hello</html>", 200, "error", "The update feed couldn’t be read."},
        {"server error", "", 503, "error", "The update server answered with an error (503)."},
        {"larger than a feed may be", QByteArray(2 << 20, ' '), 200, "error", "The update feed is too large."},
    };
    make();
    for (const Case& c : cases) {
        feed = c.feed;
        feedStatus = c.status;
        driver.events.clear();
        // A background check reports no "checking" event, so each case expects only its single
        // outcome.
        framework->checkForUpdatesInBackground();
        waitUntilEnded();
        EXPECT_EQ(driver.events, std::vector<std::string>{c.event}) << c.name;
        if (*c.error) {
            EXPECT_EQ(driver.error, QString::fromUtf8(c.error)) << c.name;
        }
        // Every failure must free the framework for the next check.
        EXPECT_TRUE(framework->canCheckForUpdates()) << c.name;
    }
}

TEST_F(LinuxFramework, AnEndlessRefusalEndsTheCheckOrTheDownloadAtOnce) {
    struct Case {
        const char* name;
        int status;
        bool archive;  // else the feed
        const char* error;
    };
    const Case cases[] = {
        {"feed, 401", 401, false, "The update server answered with an error (401)."},
        {"feed, 407", 407, false, "The update server answered with an error (407)."},
        {"archive, 401", 401, true, "The update server answered with an error (401). Try again later."},
        {"archive, 407", 407, true, "The update server answered with an error (407). Try again later."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *endlessSent = 0;
        const QString path = QStringLiteral("/endless/%1").arg(c.status);
        // The enclosure points at the endless refusal, and its signature doesn't matter because
        // the archive is never fully served.
        feed = makeFeed(server.base(), {{43, path, 1000, key.signBase64("x")}});
        // A new framework per case, so no state from the last refusal carries over.
        make();
        if (c.archive) {
            checkAndDownload();
        } else {
            // In the feed cases, the feed address itself is the endless refusal, so the check
            // fails before any archive.
            framework->setFeedAddress([this, path] { return server.url(path).toString(); });
            driver.events.clear();
            framework->checkForUpdatesInBackground();
            waitUntilEnded();
        }
        EXPECT_EQ(driver.events.back(), "error");
        // Archive errors add "Try again later." to the server-error text that feed errors give.
        EXPECT_EQ(driver.error, QString::fromUtf8(c.error));
        // What the connection's buffers hold, far from the whole body.
        EXPECT_LT(endlessSent->load(), test::endlessBytes / 4);
        EXPECT_TRUE(framework->canCheckForUpdates());
    }
}

TEST_F(LinuxFramework, InsecureFeedAddressIsNeverAsked) {
    make();
    // A plain-http address.
    framework->setFeedAddress([] { return QStringLiteral("http://updates.brimtone.invalid/appcast/linux/beta.xml"); });
    framework->checkForUpdatesInBackground();
    // Events are checked without waiting: the refusal is reported within the call.
    EXPECT_EQ(driver.events, std::vector<std::string>{"error"});
    EXPECT_EQ(driver.error, QStringLiteral("The update address isn’t secure."));
    // Nothing reached the loopback server either.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(LinuxFramework, TamperedArchivesAreRefusedBeforeUnpacking) {
    const QByteArray archive = releaseArchive(43);
    const test::SigningKey otherKey;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString message;
    };
    const Case cases[] = {
        {"one byte flipped",
         [&] {
             publish(43, archive, key);
             QByteArray flipped = archive;
             // Flips bit 0x20 of the middle byte while keeping the length announced by publish.
             flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x20);
             archives["43.tar.gz"] = flipped;
         },
         Ed25519::mismatchMessage()},
        {"one byte appended",
         [&] {
             // Announces and serves one byte more than the signed archive.
             publish(43, archive, key, archive.size() + 1);
             archives["43.tar.gz"] = archive + 'x';
         },
         Ed25519::mismatchMessage()},
        {"longer than announced", [&] { publish(43, archive + 'x', key, archive.size()); }, Ed25519::mismatchMessage()},
        {"announced at the largest size", [&] { publish(43, archive, key, std::numeric_limits<qint64>::max()); },
         Ed25519::mismatchMessage()},
        {"signed with another key", [&] { publish(43, archive, otherKey); }, Ed25519::mismatchMessage()},
        {"a 31-byte key",
         [&] {
             publish(43, archive, key);
             useKey(QString::fromLatin1(key.publicKey().left(31).toBase64()));
         },
         Ed25519::keyUnusableMessage()},
        {"an old signed archive offered as new", [&] { publish(43, releaseArchive(41), key); },
         Ed25519::mismatchMessage()},
    };
    for (const Case& c : cases) {
        // Restores the real key every case, since the 31-byte case replaces it.
        useKey(key.publicKeyBase64());
        // arrange runs before make, so a replaced key is already in place when the framework is
        // built.
        c.arrange();
        make();
        checkAndDownload();
        EXPECT_EQ(driver.events.back(), "error") << c.name;
        EXPECT_EQ(driver.error, c.message) << c.name;
        // A refused archive must leave no staging folder and the installed build 42 untouched.
        EXPECT_FALSE(QFileInfo::exists(framework->stagingFolder())) << c.name;
        EXPECT_EQ(readFile(installed + QStringLiteral("/build-info.json")), buildInfo(42)) << c.name;
        EXPECT_TRUE(framework->canCheckForUpdates()) << c.name;
    }
}

// An archive whose every byte came before its connection broke is kept, and
// the next download checks and stages it as it is: it is not asked for past
// its end.
TEST_F(LinuxFramework, AnArchiveWhoseEveryByteCameIsCheckedOnTheNextTry) {
    publish(43, releaseArchive(43), key);
    // The archive is sent whole but its connection is dropped, and any range request for it gets
    // 416.
    unfinished.insert("43.tar.gz");
    make();
    checkAndDownload();
    EXPECT_EQ(driver.events.back(), "error");
    EXPECT_EQ(driver.error, QStringLiteral("Connection closed"));

    // The second try succeeds from the kept archive without a new download.
    checkAndDownload();
    EXPECT_EQ(driver.events.back(), "ready") << driver.error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(framework->stagingFolder()));
    std::vector<std::string> ranges;
    for (const auto& request : server.requests())
        if (request.path == "/archives/43.tar.gz") ranges.push_back(request.header("Range"));
    // A single request, with no Range header, over both tries: the second try never asked the
    // server for the archive.
    EXPECT_EQ(ranges, std::vector<std::string>{""});
}

TEST_F(LinuxFramework, HostileArchivesAreRefusedEvenWhenSigned) {
    struct Case {
        const char* name;
        ArchiveEntry entry;
    };
    // An absolute target of our own, new for this run, so that nothing left
    // by an earlier run can be mistaken for an escape.
    const QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString absolute = elsewhere.filePath(QStringLiteral("update-escape"));
    const Case cases[] = {
        {"dot-dot", ArchiveEntry::file("../escape", "x")},
        {"absolute path", ArchiveEntry::file(absolute.toStdString(), "x")},
        {"symlink out", ArchiveEntry::symlink("share/out", "../../..")},
        {"hard link", ArchiveEntry::hardlink("share/link", "brimtone")},
        {"fifo", ArchiveEntry::fifo("share/pipe")},
    };
    for (const Case& c : cases) {
        // Each hostile entry rides in an otherwise valid release archive that is properly signed.
        publish(43, releaseArchive(43, {c.entry}), key);
        make();
        checkAndDownload();
        EXPECT_EQ(driver.events.back(), "error") << c.name;
        // Every case, even the signed ones, fails at unpacking with one common message.
        EXPECT_EQ(driver.error, SafeArchive::unpackFailedMessage()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(framework->stagingFolder())) << c.name;
        EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("opt/escape")))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(absolute)) << c.name;
    }
}

TEST_F(LinuxFramework, PerUserInstallIsSwappedAndRelaunched) {
    const QByteArray archive = releaseArchive(43);
    publish(43, archive, key);
    make();
    checkAndDownload();
    // Once the archive is staged, no "installing" event comes until install is answered.
    EXPECT_EQ(driver.events, (std::vector<std::string>{"download", "extract", "ready"}));
    EXPECT_EQ(driver.expected, std::uint64_t(archive.size()));
    EXPECT_EQ(driver.received, std::uint64_t(archive.size()));
    // A staged update waiting for an answer blocks new checks.
    EXPECT_FALSE(framework->canCheckForUpdates());

    // A later cycle finds the staged build and skips the download.
    driver.reply(UpdateChoice::dismiss);
    const auto requestsBefore = server.requests().size();
    driver.events.clear();
    framework->checkForUpdatesInBackground();
    waitUntilEnded();
    EXPECT_EQ(driver.state.stage, UpdateStage::downloaded);
    // The reply runs and the result is checked without waiting: with the build already staged,
    // "ready" comes within the call.
    std::exchange(driver.reply, nullptr)(UpdateChoice::install);
    EXPECT_EQ(driver.events.back(), "ready");
    // Only the feed request was added.
    EXPECT_EQ(server.requests().size(), requestsBefore + 1) << "only the feed was asked for";

    driver.reply(UpdateChoice::install);
    // The install runs within the reply call.
    EXPECT_EQ(driver.events.back(), "installing");
    EXPECT_EQ(readFile(installed + QStringLiteral("/build-info.json")), buildInfo(43, releaseFiles));
    EXPECT_EQ(launched, std::vector<QString>{installed + QStringLiteral("/brimtone")});
    EXPECT_TRUE(quitted);
    EXPECT_FALSE(QFileInfo::exists(framework->stagingFolder()));
    // After the swap, opt holds only the installed folder: no staging or leftover hidden folders.
    EXPECT_EQ(
        QDir(root.filePath(QStringLiteral("opt"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("Brimtone")});
}

TEST_F(LinuxFramework, SystemManagedInstallIsOfferedForInformationOnly) {
    publish(43, releaseArchive(43), key);
    make(Installation::Kind::systemManaged);
    framework->checkForUpdatesInBackground();
    waitUntilEnded();
    ASSERT_TRUE(driver.found);
    EXPECT_TRUE(driver.found->informationOnly);
    // Answering install to an information-only offer dismisses it.
    driver.reply(UpdateChoice::install);  // never installs
    EXPECT_EQ(driver.events.back(), "dismissed");
    EXPECT_FALSE(QFileInfo::exists(framework->stagingFolder()));
    // The fixture's folder counts as per-user; a folder that doesn't exist counts as
    // system-managed.
    EXPECT_EQ(Installation::kindOf(installed, QStringLiteral("brimtone")), Installation::Kind::perUser);
    EXPECT_EQ(Installation::kindOf(root.filePath(QStringLiteral("missing")), QStringLiteral("brimtone")),
              Installation::Kind::systemManaged);
}

TEST_F(LinuxFramework, EngineFindsVerifiesStagesAndInstallsFromALoopbackFeed) {
    publish(43, releaseArchive(43), key);
    LinuxUpdateFramework::Options options;
    options.installation = {installed, QStringLiteral("brimtone"), Installation::Kind::perUser};
    options.workFolder = root.filePath(QStringLiteral("cache/Updates"));
    options.architecture = QStringLiteral("x86_64");
    auto platform = std::make_unique<LinuxUpdateFramework>(options, defaults, scheduler,
                                                           std::make_unique<RecordingRelauncher>(&launched, &quitted));
    Updater::Hooks hooks;
    hooks.shippedNotes = [] { return std::nullopt; };
    hooks.log = [](const QString&) {};
    // The Updater owns the platform framework from here on; hooks disable shipped notes and
    // logging.
    Updater updater(std::move(platform), defaults, scheduler, hooks);

    updater.checkForUpdates();
    // The phase kind and title are printed if the ready phase is never reached.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.phase().kind == Updater::Phase::Kind::ready; }, 20'000))
        << int(updater.phase().kind) << updater.phase().title.toStdString();
    EXPECT_EQ(updater.phase().release()->version, QStringLiteral("1.43"));
    // One change, from the one-entry list that makeFeed writes.
    EXPECT_EQ(updater.phase().release()->notes.changes.size(), 1u);
    ASSERT_TRUE(updater.canRestartToUpdate());
    updater.restartToUpdate();
    // The restart waits on the manual scheduler, so the test advances it by exactly restartDelay
    // to start the install.
    scheduler.advance(Updater::restartDelay);
    EXPECT_EQ(updater.phase().kind, Updater::Phase::Kind::installing);
    EXPECT_EQ(readFile(installed + QStringLiteral("/build-info.json")), buildInfo(43, releaseFiles));
    EXPECT_EQ(launched, std::vector<QString>{installed + QStringLiteral("/brimtone")});
    EXPECT_TRUE(quitted);
}

TEST(Installation, OnlyAFolderOfItsOwnIsReplaced) {
    using Kind = Installation::Kind;
    struct Entry {
        const char* path;  // a trailing slash makes a folder
        QByteArray contents = {};
        const char* linkTo = nullptr;
    };
    const QByteArray program = "#!/bin/sh\n";
    const QByteArray own = buildInfo(42);
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        Kind kind;
    };
    // Only the first two cases, a folder holding just the program, its marker and files listed in
    // the marker, count as per-user. An extra file, a folder, a link, a foreign or incomplete
    // marker, or a program that is a link each make the folder system-managed.
    const Case cases[] = {
        {"its own folder", {{"brimtone", program}, {"build-info.json", own}}, Kind::perUser},
        {"its own folder with resources",
         {{"brimtone", program},
          {"build-info.json", buildInfo(42, releaseFiles)},
          {"share/"},
          {"share/WhatsNew.md", "x"}},
         Kind::perUser},
        {"a shared bin folder", {{"brimtone", program}, {"node", program}, {"yt-dlp", program}}, Kind::systemManaged},
        {"a shared bin folder with the marker",
         {{"brimtone", program}, {"build-info.json", own}, {"node", program}},
         Kind::systemManaged},
        {"a build tree",
         {{"brimtone", program},
          {"Makefile", "all:"},
          {"cmake_install.cmake", "#"},
          {"CMakeFiles/"},
          {"CMakeFiles/x.o", "o"}},
         Kind::systemManaged},
        {"a foreign empty folder", {{"brimtone", program}, {"build-info.json", own}, {"extra/"}}, Kind::systemManaged},
        {"a foreign link",
         {{"brimtone", program}, {"build-info.json", own}, {"lib", {}, "/usr/lib"}},
         Kind::systemManaged},
        {"another program's marker",
         {{"brimtone", program},
          {"build-info.json", QByteArray(own).replace("com.brimtone.Brimtone", "org.other.App")}},
         Kind::systemManaged},
        {"a marker that leaves the program out",
         {{"brimtone", program}, {"build-info.json", buildInfo(42, QStringLiteral("\"build-info.json\""))}},
         Kind::systemManaged},
        {"a marker that lists a path outside",
         {{"brimtone", program},
          {"build-info.json", buildInfo(42, QStringLiteral("\"brimtone\", \"build-info.json\", \"../x\""))}},
         Kind::systemManaged},
        {"the program a link", {{"brimtone", {}, "/bin/sh"}, {"build-info.json", own}}, Kind::systemManaged},
    };
    for (const Case& c : cases) {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Brimtone"));
        QDir().mkpath(folder);
        for (const Entry& entry : c.entries) {
            const QString path = QDir(folder).filePath(QString::fromUtf8(entry.path));
            // A link is made when linkTo is set, a folder when the path ends in '/', and otherwise
            // a file with the given contents.
            if (entry.linkTo) {
                QFile::link(QString::fromUtf8(entry.linkTo), path);
            } else if (path.endsWith(QLatin1Char('/'))) {
                QDir().mkpath(path);
            } else {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name;
                file.write(entry.contents);
            }
        }
        EXPECT_EQ(Installation::kindOf(folder, QStringLiteral("brimtone")), c.kind) << c.name;
    }
    // A system folder with a program that has no marker.
    EXPECT_EQ(Installation::kindOf(QStringLiteral("/usr/bin"), QStringLiteral("ls")), Kind::systemManaged);
    // The tests run from the build tree, like a program started from there.
    EXPECT_EQ(Installation::current().kind, Kind::systemManaged);
}

TEST_F(LinuxFramework, SharedFolderKeepsItsNeighbours) {
    // A shared bin folder with two foreign programs beside brimtone.
    const QString bin = root.filePath(QStringLiteral(".local/bin"));
    QDir().mkpath(bin);
    const QStringList neighbours{QStringLiteral("node"), QStringLiteral("yt-dlp"), QStringLiteral("brimtone")};
    for (const QString& name : neighbours) writeFile(QDir(bin).filePath(name), "#!/bin/sh\n");
    publish(43, releaseArchive(43), key);

    // Run from a shared folder, the update is offered for information only.
    installed = bin;
    const Installation shared = Installation::at(bin, QStringLiteral("brimtone"));
    ASSERT_EQ(shared.kind, Installation::Kind::systemManaged);
    make(shared.kind);
    framework->checkForUpdatesInBackground();
    waitUntilEnded();
    ASSERT_TRUE(driver.found);
    EXPECT_TRUE(driver.found->informationOnly);
    std::exchange(driver.reply, nullptr)(UpdateChoice::install);
    EXPECT_EQ(driver.events.back(), "dismissed");
    // Declining to install left every neighbour in place.
    EXPECT_EQ(QDir(bin).entryList(QDir::Files, QDir::Name), (QStringList{"brimtone", "node", "yt-dlp"}));

    // A folder of its own that gains a foreign file after launch is not replaced either.
    installed = root.filePath(QStringLiteral("opt/Brimtone"));
    // The kind is taken while the folder is still its own, so the update is offered and staged.
    make(Installation::at(installed, QStringLiteral("brimtone")).kind);
    checkAndDownload();
    ASSERT_EQ(driver.events.back(), "ready");
    // The foreign file comes after staging, just before install is answered.
    writeFile(installed + QStringLiteral("/notes.txt"), "mine");
    std::exchange(driver.reply, nullptr)(UpdateChoice::install);
    // The install is refused: nothing is relaunched, the foreign file stays and the installed
    // marker is still build 42.
    EXPECT_EQ(driver.events.back(), "error");
    EXPECT_TRUE(launched.empty());
    EXPECT_FALSE(quitted);
    EXPECT_EQ(readFile(installed + QStringLiteral("/notes.txt")), "mine");
    EXPECT_EQ(readFile(installed + QStringLiteral("/build-info.json")), buildInfo(42));
}

TEST_F(LinuxFramework, UnfinishedUnpackIsDiscardedAtLaunch) {
    publish(43, releaseArchive(43), key);
    // What an unpack killed early leaves: build-info.json and the program
    // under the staged name, and a work folder.
    const QString staged = root.filePath(QStringLiteral("opt/.Brimtone.update"));
    // A leftover unpack folder next to the installed one.
    const QString work = root.filePath(QStringLiteral("opt/.Brimtone.unpack-a1b2c3"));
    QDir().mkpath(staged);
    QDir().mkpath(work);
    writeFile(staged + QStringLiteral("/build-info.json"), buildInfo(43, releaseFiles));
    writeFile(staged + QStringLiteral("/brimtone"), "#!/bin/sh\necho");
    writeFile(work + QStringLiteral("/brimtone"), "#!/bin/sh\n");
    // A partial download in the work folder.
    const QString archive = root.filePath(QStringLiteral("cache/Updates/43.archive"));
    QDir().mkpath(root.filePath(QStringLiteral("cache/Updates")));
    writeFile(archive, "half an archive");

    make();
    // The staging folder is a hidden sibling of the installed folder: "Brimtone" gives
    // opt/.Brimtone.update.
    EXPECT_EQ(framework->stagingFolder(), staged);
    // The incomplete staging, the unpack folder and the partial archive are all removed when the
    // framework is made.
    EXPECT_FALSE(QFileInfo::exists(staged));
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_FALSE(QFileInfo::exists(archive));
    framework->checkForUpdatesInBackground();
    waitUntilEnded();
    // With the leftovers gone, the next offer must download again.
    EXPECT_EQ(driver.state.stage, UpdateStage::notDownloaded);

    // A whole staged folder survives a relaunch and is installed without a download.
    driver.reply(UpdateChoice::dismiss);
    checkAndDownload();
    ASSERT_EQ(driver.events.back(), "ready");
    driver.reply(UpdateChoice::dismiss);
    // A new framework stands in for a relaunch.
    make();
    EXPECT_TRUE(QFileInfo::exists(staged));
    framework->checkForUpdatesInBackground();
    waitUntilEnded();
    EXPECT_EQ(driver.state.stage, UpdateStage::downloaded);
    // Only the staged folder and the installed one remain in opt.
    EXPECT_EQ(
        QDir(root.filePath(QStringLiteral("opt"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{QStringLiteral(".Brimtone.update"), QStringLiteral("Brimtone")}));
}

TEST_F(LinuxFramework, UnpacksTheVeryArchiveItCheckedInAFolderOfItsOwn) {
    const QString updates = root.filePath(QStringLiteral("cache/Updates"));
    const QByteArray signedProgram = "#!/bin/sh\necho new\n";
    // The same build as the signed one, but nobody signed it.
    const QByteArray unsignedArchive = releaseArchive(43, {}, releaseFiles, "#!/bin/sh\necho unsigned\n");
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere.tar.gz"));
    writeFile(elsewhere, unsignedArchive);
    struct Case {
        const char* name;
        // Runs from the signatureChecked hook, after the archive's signature was checked.
        std::function<void(const QString& archive)> replace;  // right after the signature check
    };
    const Case cases[] = {
        {"another file in its place",
         [&](const QString& archive) {
             QFile::remove(archive);
             writeFile(archive, unsignedArchive);
         }},
        {"a link in its place",
         [&](const QString& archive) {
             QFile::remove(archive);
             QFile::link(elsewhere, archive);
         }},
        {"the same file written over", [&](const QString& archive) { writeFile(archive, unsignedArchive); }},
    };
    for (const Case& c : cases) {
        // As an older version left it: open to everyone's reading.
        fs::remove_all(updates.toStdString());
        QDir().mkpath(updates);
        ::chmod(QFile::encodeName(updates).constData(), 0755);
        std::vector<mode_t> modes;
        signatureChecked = [&](const QString& archive) {
            // lstat on the archive's folder reads the folder itself, not a link's target.
            struct stat status {};
            ::lstat(QFile::encodeName(QFileInfo(archive).path()).constData(), &status);
            // Keeps the permission bits: 0755 set above must read 0700 by the time the signature
            // is checked.
            modes.push_back(status.st_mode & 07777);
            // Replaces the archive the moment its signature has been accepted.
            c.replace(archive);
        };
        publish(43, releaseArchive(43), key);
        make();
        checkAndDownload();
        EXPECT_EQ(driver.events.back(), "ready") << c.name << ": " << driver.error.toStdString();
        // The staged program must still be the signed one, whatever replaced the file on disk.
        EXPECT_EQ(readFile(framework->stagingFolder() + QStringLiteral("/brimtone")).toStdString(),
                  signedProgram.toStdString())
            << c.name;
        EXPECT_EQ(modes, std::vector<mode_t>{0700}) << c.name;
        driver.reply(UpdateChoice::dismiss);
        // Removes the staged build and its record so the next case downloads again.
        fs::remove_all(framework->stagingFolder().toStdString());
        QFile::remove(framework->stagedRecord());
    }

    // A link in the download folder's place could lead to a folder others
    // write to: nothing is downloaded there.
    signatureChecked = nullptr;
    const QString shared = root.filePath(QStringLiteral("shared"));
    fs::remove_all(updates.toStdString());
    QDir().mkpath(shared);
    // The download folder's path is a link to a folder elsewhere.
    QFile::link(shared, updates);
    make();
    checkAndDownload();
    EXPECT_EQ(driver.events.back(), "error");
    EXPECT_EQ(driver.error.toStdString(), "Couldn’t create the folder " + updates.toStdString() + ".");
    // No archive was written into the link's target.
    EXPECT_EQ(QDir(shared).entryList({QStringLiteral("*.archive")}, QDir::AllEntries | QDir::Hidden), QStringList());
    EXPECT_FALSE(QFileInfo::exists(framework->stagingFolder()));
}

// The new version is told which process it replaces, so that it can wait for
// that one to let the application's bus name go.
TEST(ProcessRelauncher, TellsTheNewProgramWhichProcessToWaitFor) {
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("brimtone"));
    const QString record = folder.filePath(QStringLiteral("arguments"));
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes its arguments to "$0.part" and then renames that file to the record, so
    // the record appears only once it is complete.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\" && mv \"$0.part\" \"" + QFile::encodeName(record) +
                 "\"\n");
    script.close();
    // Without the owner's execute bit the program couldn't be started.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

    ProcessRelauncher relauncher;
    QString error;
    ASSERT_TRUE(relauncher.launch(program, &error)) << error.toStdString();
    // The launch doesn't wait for the program, so the test waits up to 10 seconds for the record.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(record); }, 10'000));
    QFile written(record);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Expects exactly two arguments: the flag, then the test process's own pid.
    EXPECT_EQ(written.readAll(), "--relaunch-after\n" + QByteArray::number(QCoreApplication::applicationPid()) + "\n");
}

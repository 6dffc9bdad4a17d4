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

using namespace brimtone;
using namespace std::chrono_literals;
using test::ArchiveEntry;
namespace fs = std::filesystem;

namespace {

QByteArray buildInfo(long long build)
{
    return QStringLiteral("{\"build\": \"%1\", \"version\": \"1.%1\"}").arg(build).toUtf8();
}

// A release archive: the program and its build-info.json at the top.
QByteArray releaseArchive(long long build, std::vector<ArchiveEntry> extra = {})
{
    std::vector<ArchiveEntry> entries{ArchiveEntry::file("brimtone", "#!/bin/sh\necho new\n", 0755),
                                      ArchiveEntry::file("build-info.json", buildInfo(build)),
                                      ArchiveEntry::folder("share/"),
                                      ArchiveEntry::file("share/WhatsNew.md", "- New: things")};
    for (auto& entry : extra) entries.push_back(std::move(entry));
    return test::makeArchive(entries, test::ArchiveFormat::tarGz);
}

struct FeedItem {
    long long build;
    QString archivePath;  // empty: no enclosure
    qint64 length = 0;
    QString signature;
    QString arch = QStringLiteral("x86_64");
    bool informationOnly = false;
};

QByteArray makeFeed(const QString& base, const std::vector<FeedItem>& items)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<rss version=\"2.0\" xmlns:bt=\"urn:brimtone:update-feed\"><channel>");
    for (const FeedItem& item : items) {
        xml += QStringLiteral("<item><title>Brimtone</title><bt:version>%1</bt:version>"
                              "<bt:shortVersionString>1.%1</bt:shortVersionString>"
                              "<description><![CDATA[<ul><li>New: build %1</li></ul>]]></description>")
                   .arg(item.build);
        if (item.informationOnly) xml += QStringLiteral("<bt:informationOnly/><link>https://brimtone.invalid/1</link>");
        if (!item.archivePath.isEmpty()) {
            xml += QStringLiteral("<enclosure url=\"%1%2\" length=\"%3\" type=\"application/gzip\" "
                                  "bt:edSignature=\"%4\" bt:arch=\"%5\"/>")
                       .arg(base, item.archivePath)
                       .arg(item.length)
                       .arg(item.signature, item.arch);
        }
        xml += QStringLiteral("</item>");
    }
    return (xml + QStringLiteral("</channel></rss>")).toUtf8();
}

struct RecordingRelauncher final : Relauncher {
    std::vector<QString>* launched;
    bool* quitted;
    RecordingRelauncher(std::vector<QString>* l, bool* q) : launched(l), quitted(q) {}
    bool launch(const QString& program, QString*) override
    {
        launched->push_back(program);
        return true;
    }
    void quit() override { *quitted = true; }
};

// Records the framework's callbacks and keeps the pending replies.
struct RecordingDriver final : UpdateUserDriver {
    std::vector<std::string> events;
    std::optional<UpdateItem> found;
    UpdateState state;
    UpdateReply reply;
    QString error;
    std::uint64_t expected = 0, received = 0;

    void permissionRequested(const std::function<void(bool)>& answer) override { answer(true); }
    void userInitiatedCheckStarted() override { events.push_back("checking"); }
    void updateFound(const UpdateItem& item, UpdateState s, UpdateReply r) override
    {
        events.push_back("found");
        found = item;
        state = s;
        reply = std::move(r);
    }
    void updateNotFound(const QString&, const Acknowledgement& ack) override
    {
        events.push_back("not found");
        ack();
    }
    void updaterError(const QString& text, const Acknowledgement& ack) override
    {
        events.push_back("error");
        error = text;
        ack();
    }
    void downloadStarted() override { events.push_back("download"); }
    void expectedContentLength(std::uint64_t bytes) override { expected = bytes; }
    void dataReceived(std::uint64_t bytes) override { received += bytes; }
    void extractionStarted() override { events.push_back("extract"); }
    void readyToInstall(UpdateReply r) override
    {
        events.push_back("ready");
        reply = std::move(r);
    }
    void installing() override { events.push_back("installing"); }
    void installedAndRelaunched(const Acknowledgement& ack) override { ack(); }
    void updateInFocus() override {}
    void dismissUpdateCycle() override { events.push_back("dismissed"); }

    bool ended() const
    {
        return !events.empty() && (events.back() == "error" || events.back() == "not found" ||
                                   events.back() == "ready" || events.back() == "found");
    }
};

struct LinuxFramework : ::testing::Test {
    QTemporaryDir root;
    QString installed = root.filePath(QStringLiteral("opt/Brimtone"));
    test::SigningKey key;
    test::LoopbackServer server;
    QByteArray feed;
    std::map<std::string, QByteArray> archives;
    int feedStatus = 200;
    MemoryDefaults defaults;
    ManualScheduler scheduler;
    std::vector<QString> launched;
    bool quitted = false;
    std::optional<BuildInfo::Replacement> build;
    std::unique_ptr<LinuxUpdateFramework> framework;
    RecordingDriver driver;

    void SetUp() override
    {
        QDir().mkpath(installed);
        writeFile(installed + QStringLiteral("/brimtone"), "#!/bin/sh\necho old\n");
        writeFile(installed + QStringLiteral("/build-info.json"), buildInfo(42));
        server.server().Get("/appcast/linux/beta.xml", [this](const httplib::Request&, httplib::Response& response) {
            response.status = feedStatus;
            response.set_content(feed.toStdString(), "application/rss+xml");
        });
        server.server().Get(R"(/archives/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
            auto found = archives.find(request.matches[1]);
            if (found == archives.end()) {
                response.status = 404;
                return;
            }
            response.set_header("ETag", "\"a\"");
            response.set_content(found->second.toStdString(), "application/gzip");
        });
        server.start();
        useKey(key.publicKeyBase64());
    }

    void useKey(std::optional<QString> publicKey)
    {
        build.reset();
        BuildInfo info = BuildInfo::current();
        info.version = QStringLiteral("1.42");
        info.build = QStringLiteral("42");
        info.updateBaseAddress = server.base();
        info.updatePublicKey = std::move(publicKey);
        build.emplace(info);
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Publishes `bytes` as the archive of build `build`, signed by `signer`.
    void publish(long long buildNumber, const QByteArray& bytes, const test::SigningKey& signer, qint64 length = -1)
    {
        const std::string name = std::to_string(buildNumber) + ".tar.gz";
        archives[name] = bytes;
        feed = makeFeed(server.base(), {{buildNumber, QString::fromStdString("/archives/" + name),
                                         length >= 0 ? length : bytes.size(), signer.signBase64(bytes)}});
    }

    void make(Installation::Kind kind = Installation::Kind::perUser)
    {
        LinuxUpdateFramework::Options options;
        options.installation = {installed, QStringLiteral("brimtone"), kind};
        options.workFolder = root.filePath(QStringLiteral("cache/Updates"));
        options.architecture = QStringLiteral("x86_64");
        framework = std::make_unique<LinuxUpdateFramework>(
            options, defaults, scheduler, std::make_unique<RecordingRelauncher>(&launched, &quitted));
        framework->setUserDriver(&driver);
        framework->setFeedAddress([] { return UpdateService::updateFeedAddress(ReleaseChannel::beta); });
        QString error;
        ASSERT_TRUE(framework->start(&error));
    }

    void waitUntilEnded()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return driver.ended(); }, 20'000));
    }

    // Checks, answers install and waits for the end of the download.
    void checkAndDownload()
    {
        driver.events.clear();
        framework->checkForUpdates();
        waitUntilEnded();
        ASSERT_EQ(driver.events.back(), "found");
        driver.events.clear();
        std::exchange(driver.reply, nullptr)(UpdateChoice::install);
        waitUntilEnded();
    }
};

}  // namespace

TEST_F(LinuxFramework, FindsTheNewestItemForThisComputer)
{
    const QByteArray archive = releaseArchive(43);
    archives["43.tar.gz"] = archive;
    feed = makeFeed(server.base(), {{41, "/archives/41.tar.gz", 10, "x"},
                                    {43, "/archives/43.tar.gz", archive.size(), key.signBase64(archive)},
                                    {44, {}, 0, {}},
                                    {45, "/archives/45.tar.gz", 10, "x", QStringLiteral("aarch64")}});
    make();
    EXPECT_TRUE(defaults.boolean(LinuxUpdateFramework::automaticChecksKey)) << "permission asked and granted";
    framework->checkForUpdates();
    EXPECT_FALSE(framework->canCheckForUpdates());
    waitUntilEnded();
    EXPECT_EQ(driver.events, (std::vector<std::string>{"checking", "found"}));
    ASSERT_TRUE(driver.found);
    EXPECT_EQ(driver.found->displayVersion, QStringLiteral("1.43"));
    EXPECT_FALSE(driver.found->informationOnly);
    EXPECT_EQ(driver.state.stage, UpdateStage::notDownloaded);
    EXPECT_TRUE(driver.state.userInitiated);
    EXPECT_TRUE(framework->lastUpdateCheckDate());

    driver.reply(UpdateChoice::dismiss);
    EXPECT_TRUE(framework->canCheckForUpdates());
    EXPECT_EQ(driver.events.back(), "dismissed");
}

TEST_F(LinuxFramework, NothingNewerAndBrokenFeeds)
{
    struct Case {
        const char* name;
        QByteArray feed;
        int status;
        const char* event;
        const char* error;
    };
    const QByteArray dtd = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x \"y\">]><rss version=\"2.0\"><channel/></rss>";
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
        framework->checkForUpdatesInBackground();
        waitUntilEnded();
        EXPECT_EQ(driver.events, std::vector<std::string>{c.event}) << c.name;
        if (*c.error) {
            EXPECT_EQ(driver.error, QString::fromUtf8(c.error)) << c.name;
        }
        EXPECT_TRUE(framework->canCheckForUpdates()) << c.name;
    }
}

TEST_F(LinuxFramework, InsecureFeedAddressIsNeverAsked)
{
    make();
    framework->setFeedAddress([] { return QStringLiteral("http://updates.brimtone.invalid/appcast/linux/beta.xml"); });
    framework->checkForUpdatesInBackground();
    EXPECT_EQ(driver.events, std::vector<std::string>{"error"});
    EXPECT_EQ(driver.error, QStringLiteral("The update address isn’t secure."));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(LinuxFramework, TamperedArchivesAreRefusedBeforeUnpacking)
{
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
             flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x20);
             archives["43.tar.gz"] = flipped;
         },
         Ed25519::mismatchMessage()},
        {"one byte appended",
         [&] {
             publish(43, archive, key, archive.size() + 1);
             archives["43.tar.gz"] = archive + 'x';
         },
         Ed25519::mismatchMessage()},
        {"longer than announced", [&] { publish(43, archive + 'x', key, archive.size()); }, Ed25519::mismatchMessage()},
        {"signed with another key", [&] { publish(43, archive, otherKey); }, Ed25519::mismatchMessage()},
        {"a 31-byte key",
         [&] {
             publish(43, archive, key);
             useKey(QString::fromLatin1(key.publicKey().left(31).toBase64()));
         },
         Ed25519::keyUnusableMessage()},
        {"an old signed archive offered as new",
         [&] { publish(43, releaseArchive(41), key); },
         Ed25519::mismatchMessage()},
    };
    for (const Case& c : cases) {
        useKey(key.publicKeyBase64());
        c.arrange();
        make();
        checkAndDownload();
        EXPECT_EQ(driver.events.back(), "error") << c.name;
        EXPECT_EQ(driver.error, c.message) << c.name;
        EXPECT_FALSE(QFileInfo::exists(framework->stagingFolder())) << c.name;
        EXPECT_EQ(readFile(installed + QStringLiteral("/build-info.json")), buildInfo(42)) << c.name;
        EXPECT_TRUE(framework->canCheckForUpdates()) << c.name;
    }
}

TEST_F(LinuxFramework, HostileArchivesAreRefusedEvenWhenSigned)
{
    struct Case {
        const char* name;
        ArchiveEntry entry;
    };
    const Case cases[] = {
        {"dot-dot", ArchiveEntry::file("../escape", "x")},
        {"absolute path", ArchiveEntry::file("/tmp/brimtone-update-escape", "x")},
        {"symlink out", ArchiveEntry::symlink("share/out", "../../..")},
        {"hard link", ArchiveEntry::hardlink("share/link", "brimtone")},
        {"fifo", ArchiveEntry::fifo("share/pipe")},
    };
    for (const Case& c : cases) {
        publish(43, releaseArchive(43, {c.entry}), key);
        make();
        checkAndDownload();
        EXPECT_EQ(driver.events.back(), "error") << c.name;
        EXPECT_EQ(driver.error, SafeArchive::unpackFailedMessage()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(framework->stagingFolder())) << c.name;
        EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("opt/escape")))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/brimtone-update-escape"))) << c.name;
    }
}

TEST_F(LinuxFramework, PerUserInstallIsSwappedAndRelaunched)
{
    const QByteArray archive = releaseArchive(43);
    publish(43, archive, key);
    make();
    checkAndDownload();
    EXPECT_EQ(driver.events, (std::vector<std::string>{"download", "extract", "ready"}));
    EXPECT_EQ(driver.expected, std::uint64_t(archive.size()));
    EXPECT_EQ(driver.received, std::uint64_t(archive.size()));
    EXPECT_FALSE(framework->canCheckForUpdates());

    // A later cycle finds the staged build and skips the download.
    driver.reply(UpdateChoice::dismiss);
    const auto requestsBefore = server.requests().size();
    driver.events.clear();
    framework->checkForUpdatesInBackground();
    waitUntilEnded();
    EXPECT_EQ(driver.state.stage, UpdateStage::downloaded);
    std::exchange(driver.reply, nullptr)(UpdateChoice::install);
    EXPECT_EQ(driver.events.back(), "ready");
    EXPECT_EQ(server.requests().size(), requestsBefore + 1) << "only the feed was asked for";

    driver.reply(UpdateChoice::install);
    EXPECT_EQ(driver.events.back(), "installing");
    EXPECT_EQ(readFile(installed + QStringLiteral("/build-info.json")), buildInfo(43));
    EXPECT_EQ(launched, std::vector<QString>{installed + QStringLiteral("/brimtone")});
    EXPECT_TRUE(quitted);
    EXPECT_FALSE(QFileInfo::exists(framework->stagingFolder()));
    EXPECT_EQ(QDir(root.filePath(QStringLiteral("opt"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Brimtone")});
}

TEST_F(LinuxFramework, SystemManagedInstallIsOfferedForInformationOnly)
{
    publish(43, releaseArchive(43), key);
    make(Installation::Kind::systemManaged);
    framework->checkForUpdatesInBackground();
    waitUntilEnded();
    ASSERT_TRUE(driver.found);
    EXPECT_TRUE(driver.found->informationOnly);
    driver.reply(UpdateChoice::install);  // never installs
    EXPECT_EQ(driver.events.back(), "dismissed");
    EXPECT_FALSE(QFileInfo::exists(framework->stagingFolder()));
    EXPECT_EQ(Installation::kindOf(QStringLiteral("/usr/bin")), Installation::Kind::systemManaged);
    EXPECT_EQ(Installation::kindOf(installed), Installation::Kind::perUser);
    EXPECT_EQ(Installation::kindOf(root.filePath(QStringLiteral("missing"))), Installation::Kind::systemManaged);
}

TEST_F(LinuxFramework, EngineFindsVerifiesStagesAndInstallsFromALoopbackFeed)
{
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
    Updater updater(std::move(platform), defaults, scheduler, hooks);

    updater.checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.phase().kind == Updater::Phase::Kind::ready; }, 20'000))
        << int(updater.phase().kind) << updater.phase().title.toStdString();
    EXPECT_EQ(updater.phase().release()->version, QStringLiteral("1.43"));
    EXPECT_EQ(updater.phase().release()->notes.changes.size(), 1u);
    ASSERT_TRUE(updater.canRestartToUpdate());
    updater.restartToUpdate();
    scheduler.advance(Updater::restartDelay);
    EXPECT_EQ(updater.phase().kind, Updater::Phase::Kind::installing);
    EXPECT_EQ(readFile(installed + QStringLiteral("/build-info.json")), buildInfo(43));
    EXPECT_EQ(launched, std::vector<QString>{installed + QStringLiteral("/brimtone")});
    EXPECT_TRUE(quitted);
}

// The new version is told which process it replaces, so that it can wait for
// that one to let the application's bus name go.
TEST(ProcessRelauncher, TellsTheNewProgramWhichProcessToWaitFor)
{
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("brimtone"));
    const QString record = folder.filePath(QStringLiteral("arguments"));
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\" && mv \"$0.part\" \"" + QFile::encodeName(record) + "\"\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

    ProcessRelauncher relauncher;
    QString error;
    ASSERT_TRUE(relauncher.launch(program, &error)) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(record); }, 10'000));
    QFile written(record);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "--relaunch-after\n" + QByteArray::number(QCoreApplication::applicationPid()) + "\n");
}

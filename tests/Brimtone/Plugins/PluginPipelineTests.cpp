// The whole install pipeline against a loopback update service: a feed and
// archives made and signed at run time, the real downloader, signature check
// and safe unpacking.

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Plugins/PluginBuildInfo.hpp"
#include "Brimtone/Plugins/PluginPlatform.hpp"
#include "Brimtone/Updates/UpdateDefaults.hpp"
#include "Brimtone/Support/LoopbackServer.hpp"
#include "Brimtone/Support/Printers.hpp"
#include "Brimtone/Support/SigningKey.hpp"
#include "Brimtone/Support/TestArchive.hpp"
#include "Brimtone/Plugins/PluginFakes.hpp"

#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <mutex>

#include <sys/stat.h>

using namespace brimtone;
using namespace brimtone::testing;
using test::ArchiveEntry;

namespace {

const PluginItem& pitchline = PluginItem::pitchline();

// The pitch plug-in as shipped: a VST3 bundle folder and a CLAP file, each
// carrying `marker` so that a test can tell which one is in place, and the
// build-info.json of `version` and `build`.
std::vector<ArchiveEntry> pitchlineEntries(const QByteArray& marker, const std::string& version, long long build) {
    // Four entries in this order, with build-info.json last; the offer test relies on that when it
    // pops the back to replace or drop it. Both binaries get mode 0755, so the executable check
    // after an update has a mode to look for.
    return {ArchiveEntry::folder("Brimtone Pitchline.vst3/"),
            ArchiveEntry::file("Brimtone Pitchline.vst3/Contents/x86_64-linux/Brimtone Pitchline.so", marker, 0755),
            ArchiveEntry::file("Brimtone Pitchline.clap", marker, 0755),
            ArchiveEntry::buildInfo("pitchline", version, build)};
}

// Gives an empty array when the file can't be opened, so a missing file and an empty one both
// compare equal to "".
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets a fresh temporary folder, signing key and loopback server. make() may be called
// again within one test to build a new manager over the same folders and served answers.
class PluginPipeline : public ::testing::Test {
protected:
    // One answer the loopback server gives for a path. The handler tries the options in a fixed
    // order: endless, then redirect, then unfinished, then a plain or cut body.
    struct Served {
        QByteArray body;
        std::optional<size_t> cutAt;          // the first answer breaks off after this many bytes
        std::optional<int> endless;           // the answer is of this status and never ends
        std::optional<std::string> redirect;  // a 301 to this address
        // The whole body in chunks but the connection closed before the last
        // one; a range past it is refused with a 416 giving the length.
        bool unfinished = false;
    };
    // The arguments follow the order of the case tables' brace lists. For example, {good + "x",
    // key.signBase64(good), good.size()} sets the archive, its signature and the announced size,
    // and leaves the served body and cut empty.
    struct Published {
        Published(QByteArray bytes, std::optional<QString> signedAs = {}, std::optional<qint64> announced = {},
                  std::optional<QByteArray> answered = {}, std::optional<size_t> cut = {})
            : archive(std::move(bytes)),
              signature(std::move(signedAs)),
              size(announced),
              served(std::move(answered)),
              cutAt(cut) {}
        QByteArray archive;
        std::optional<QString> signature;  // else the archive signed with `key`
        std::optional<qint64> size;        // else the archive's length
        std::optional<QByteArray> served;  // else the archive
        // Copied into Served::cutAt by publish, so only the first download of the archive breaks
        // off.
        std::optional<size_t> cutAt;
    };

    PluginPipeline() {
        // The pattern matches every path, so a path missing from served gets the explicit 404
        // below.
        server.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Served answer;
            {
                std::lock_guard lock(servedLock);
                auto found = served.find(request.path);
                if (found == served.end()) {
                    response.status = 404;
                    return;
                }
                // Copying the answer out lets the lock go before serving. An endless or slow
                // answer on one thread then never blocks another request's lookup or a test
                // editing served.
                answer = found->second;
                // Reset on the stored entry, not on the copy: the first request is cut, and every
                // later request for the path gets the whole body.
                found->second.cutAt.reset();
            }
            if (answer.endless) return test::serveEndless(response, *answer.endless, endlessSent);
            if (answer.redirect) return response.set_redirect(*answer.redirect, 301);
            if (answer.unfinished) return serveUnfinished(request, response, answer.body);
            // The tag depends only on the body, so a resumed request sees the same tag as the cut
            // one as long as the archive is unchanged.
            response.set_header("ETag", QStringLiteral("\"%1\"").arg(qHash(answer.body)).toStdString());
            // Later requests reach this point, the resume's ranged one among them; set_content
            // leaves any Range header to httplib to apply.
            if (!answer.cutAt) return response.set_content(answer.body.toStdString(), "application/octet-stream");
            QByteArray body = answer.body;
            size_t cut = *answer.cutAt;
            // The whole body's length is announced, but the provider stops at cut, so the client
            // gets fewer bytes than Content-Length promised. For a 1000-byte body cut at 500, the
            // first call writes bytes 0 to 499; the next call comes with offset 500 and returns
            // false, which ends the response.
            response.set_content_provider(size_t(body.size()), "application/octet-stream",
                                          [body, cut](size_t offset, size_t, httplib::DataSink& sink) {
                                              // Returning false makes httplib abort the connection
                                              // instead of finishing the response.
                                              if (offset >= cut) return false;
                                              sink.write(body.constData() + offset, cut - offset);
                                              return true;
                                          });
        });
        server.start();
        setKey(key.publicKeyBase64());
    }

    static void serveUnfinished(const httplib::Request& request, httplib::Response& response, const QByteArray& body) {
        // A fixed tag, the same on every answer for this path, whether the answer is the body or
        // the 416.
        response.set_header("ETag", "\"whole\"");
        if (request.has_header("Range")) {
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
            return;
        }
        response.set_chunked_content_provider("application/octet-stream",
                                              [body](size_t offset, httplib::DataSink& sink) {
                                                  // The first call writes all the bytes and returns
                                                  // true. The second call starts at the end and
                                                  // returns false, which aborts before the last chunk.
                                                  if (offset >= size_t(body.size())) return false;
                                                  sink.write(body.constData(), size_t(body.size()));
                                                  return true;
                                              });
    }

    // Passing nullopt builds a BuildInfo without an update key. The base address always points at
    // this test's server.
    void setKey(std::optional<QString> publicKey) {
        BuildInfo info = BuildInfo::current();
        info.updatePublicKey = std::move(publicKey);
        info.updateBaseAddress = server.base();
        // Reset comes first, so the earlier replacement ends before the new one begins and two
        // never exist at once.
        buildInfo.reset();
        buildInfo.emplace(info);
    }

    // Puts one offer on the feed, with its archive served under its address.
    void publish(const QString& version, long long build, const Published& published) {
        // The archive's path is made from the build, so each published build gets its own entry in
        // served and its own request count.
        std::string path = "/archives/pitchline-" + std::to_string(build) + ".zip";
        nlohmann::json offer = {
            {"id", "pitchline"},
            {"version", version.toStdString()},
            {"build", build},
            {"size", published.size.value_or(published.archive.size())},
            {"edSignature", published.signature.value_or(key.signBase64(published.archive)).toStdString()},
            {"notes", ""},
            {"url", server.url(QString::fromStdString(path)).toString().toStdString()}};
        // The feed is rewritten with this single offer, so an earlier publish drops off the feed
        // while its archive stays servable.
        std::lock_guard lock(servedLock);
        served[path] = {published.served.value_or(published.archive), published.cutAt, {}, {}, false};
        served["/plugins/linux/beta.json"] = {
            QByteArray::fromStdString(nlohmann::json{{"plugins", {offer}}}.dump()), {}, {}, {}, false};
    }

    PluginManager& make() {
        // Each call builds a fresh environment and manager on the same folders, so receipts,
        // partial downloads and installed files from an earlier manager carry over.
        PluginEnvironment env = systemPluginEnvironment(dir.filePath("support"), defaults, scheduler);
        env.homeRoot = home();
        env.dataRoot = home() + "/.local/share";
        env.downloads =
            std::make_shared<DownloaderPluginDownloads>(std::make_shared<Downloader>(dir.filePath("partial")));
        // Time comes from the fake scheduler, so waits advance only when the test fires them.
        env.now = [this] { return scheduler.clock; };
        env.desktop = desktop;
        // Left unset, the environment keeps the archives systemPluginEnvironment chose, which the
        // field's note calls the signed ones of this computer.
        if (archives) env.archives = archives;
        // The manager owns the watch; hosts is only a pointer to it, valid until the manager is
        // replaced or destroyed.
        env.makeHostWatch = [this]() -> std::unique_ptr<HostWatch> {
            auto watch = std::make_unique<FakeHostWatch>();
            hosts = watch.get();
            return watch;
        };
        // Assigning destroys the earlier manager, and with it the watch hosts pointed at, but only
        // after the new one is built.
        manager = std::make_unique<PluginManager>(env);
        return *manager;
    }

    // Runs the install to its end, the waits between attempts included.
    void installAndWait() {
        manager->install(pitchline, false);
        // Polls for up to 20 seconds. Whenever a wait is pending, the next one is fired, so a
        // retry delay passes at once and is recorded in scheduler.fired. The install is over,
        // succeeded or failed, when the manager holds no job for the item.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (!scheduler.pending() == 0) scheduler.fireNext();
                return !manager->hasJob(pitchline);
            },
            20000));
    }

    QString home() const { return dir.filePath("home"); }
    QString vst3Binary() const {
        return home() + "/.vst3/Brimtone Pitchline.vst3/Contents/x86_64-linux/Brimtone Pitchline.so";
    }
    QString clap() const { return home() + "/.clap/Brimtone Pitchline.clap"; }
    // Reports the failure text, or a fixed placeholder when the phase isn't Failed, so an
    // expectation that prints it always has something to show.
    QString message() const {
        PluginWorkPhase phase = manager->phase(pitchline);
        auto* failed = std::get_if<PluginPhase::Failed>(&phase);
        return failed ? failed->message : QStringLiteral("<not failed>");
    }

    // Declared first, so it is destroyed last, after the manager and server stop touching its
    // files.
    QTemporaryDir dir;
    // A key made per test; cases that need a wrong signature make a second key of their own.
    test::SigningKey key;
    std::optional<BuildInfo::Replacement> buildInfo;
    test::LoopbackServer server;
    // The handler runs on the server's threads while the test edits served, so both take this
    // lock.
    std::mutex servedLock;
    std::map<std::string, Served> served;
    // What the endless answers sent; shared with them, as the server's threads may outlive the test.
    std::shared_ptr<std::atomic<size_t>> endlessSent = std::make_shared<std::atomic<size_t>>(0);
    FakeScheduler scheduler;
    MemoryDefaults defaults;
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    // Null unless a test sets it before make().
    std::shared_ptr<PluginArchives> archives;  // else the signed ones of this computer
    FakeHostWatch* hosts = nullptr;
    // Declared last, so it is destroyed first, while the scheduler, desktop, server and the watch
    // it owns are still alive.
    std::unique_ptr<PluginManager> manager;
};

}  // namespace

// A fresh install, then an update held back while a host runs, then removal to the trash.
TEST_F(PluginPipeline, InstallsUpdatesBehindAHostAndGoesToTheTrash) {
    publish("1.0", 10, {test::makeArchive(pitchlineEntries("one", "1.0", 10))});
    make();
    installAndWait();
    EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Idle{}));
    EXPECT_EQ(readFile(vst3Binary()), "one");
    EXPECT_EQ(readFile(clap()), "one");
    EXPECT_EQ(manager->status(pitchline), PluginInstallStatus(PluginStatus::Installed{"1.0"}));

    publish("1.1", 11, {test::makeArchive(pitchlineEntries("two", "1.1", 11))});
    manager->setKeepsUpToDate(false);  // this update is the user's
    // Only a check: with keeping up to date off, the new offer is reported as available and is not
    // installed.
    manager->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isChecking(); }, 10000));
    // Set after the check, so the running host matters only when the update is installed.
    hosts->hosts = {"REAPER"};
    EXPECT_EQ(manager->status(pitchline), PluginInstallStatus(PluginStatus::UpdateAvailable{"1.0", "1.1"}));
    // With REAPER running, the job ends in the Waiting phase and the old files stay in place.
    installAndWait();
    EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Waiting{{"REAPER"}}));
    EXPECT_EQ(readFile(clap()), "one");

    hosts->hosts = {};
    // The quit signal, with no host left, runs the held install at once; the checks right after it
    // need no wait.
    emit hosts->quit();
    EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Idle{}));
    EXPECT_EQ(readFile(vst3Binary()), "two");
    EXPECT_EQ(readFile(clap()), "two");
    EXPECT_TRUE(QFileInfo(clap()).isExecutable());
    EXPECT_EQ(manager->status(pitchline), PluginInstallStatus(PluginStatus::Installed{"1.1"}));

    manager->remove(pitchline);
    EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Idle{}));
    // Removal trashes rather than deletes: two entries end up in the fake desktop's trash, and the
    // receipt is dropped.
    EXPECT_EQ(desktop->trashed.size(), 2);
    EXPECT_FALSE(manager->isInstalled(pitchline));
    EXPECT_FALSE(manager->receipt("pitchline"));
}

TEST_F(PluginPipeline, AnInterruptedDownloadResumesOnTheNextAttempt) {
    // Big enough that the cut lands well inside the archive.
    QByteArray filler(300'000, '\0');
    // Fills the bytes with a varied pattern rather than zeros; for example, byte 1 is 7919 % 251 =
    // 138.
    for (qsizetype i = 0; i < filler.size(); ++i) filler[i] = char((i * 7919) % 251);
    auto entries = pitchlineEntries("one", "1.0", 10);
    entries.push_back(ArchiveEntry::file("Brimtone Pitchline.vst3/Contents/Resources/data.bin", filler));
    QByteArray archive = test::makeArchive(entries);
    // The fifth argument is cutAt: half the archive's length, rounded down.
    publish("1.0", 10, {archive, {}, {}, {}, size_t(archive.size() / 2)});
    make();
    installAndWait();
    EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Idle{})) << message().toStdString();
    // Exactly one retry, after a 2-second wait.
    EXPECT_EQ(scheduler.fired, std::vector<std::chrono::milliseconds>{std::chrono::seconds(2)});
    EXPECT_EQ(readFile(clap()), "one");

    std::vector<std::string> ranges;
    for (const auto& request : server.requests())
        if (request.path == "/archives/pitchline-10.zip") ranges.push_back(request.header("Range"));
    // The first request asks for the whole file and the second for the rest. For a 400,000-byte
    // archive the second would carry "bytes=200000-".
    EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=" + std::to_string(archive.size() / 2) + "-"}));
}

// The feed or the archive answers with 401 or 407 and a body that never ends; the check or the
// download must stop without reading that body.
TEST_F(PluginPipeline, AnEndlessRefusalEndsTheCheckOrTheDownloadAtOnce) {
    const QByteArray good = test::makeArchive(pitchlineEntries("one", "1.0", 10));
    struct Case {
        const char* name;
        int status;
        bool archive;  // else the feed
    };
    const Case cases[] = {
        {"feed, 401", 401, false},
        {"feed, 407", 407, false},
        {"archive, 401", 401, true},
        {"archive, 407", 407, true},
    };
    long long build = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *endlessSent = 0;
        // A fresh build in each case gives a fresh archive path, so an earlier case's endless
        // entry doesn't reach this one, while publish rewrites the feed entry.
        publish("1.0", ++build, {good});
        {
            std::lock_guard lock(servedLock);
            const std::string path =
                c.archive ? "/archives/pitchline-" + std::to_string(build) + ".zip" : "/plugins/linux/beta.json";
            // Set after publish, which would otherwise overwrite it with a plain answer.
            served[path].endless = c.status;
        }
        make();
        if (c.archive) {
            installAndWait();
            EXPECT_EQ(message(), Downloader::serverError(c.status).message);
            EXPECT_FALSE(manager->isInstalled(pitchline));
        } else {
            manager->refresh();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isChecking(); }, 20000));
            EXPECT_TRUE(manager->checkFailed());
        }
        // What the connection's buffers hold, far from the whole body.
        EXPECT_LT(endlessSent->load(), test::endlessBytes / 4);
    }
}

// What another attempt cannot change is told at once, after one request;
// an archive whose every byte came before its connection broke is checked
// and installed on the next attempt without asking past its end.
TEST_F(PluginPipeline, AnArchiveIsAskedForAgainOnlyWhenThatMayHelp) {
    struct Case {
        const char* name;
        std::optional<std::string> redirect;
        bool unfinished;
        std::optional<QString> message;  // else installed
        std::vector<std::chrono::milliseconds> waits;
        size_t requests;
    };
    // The ftp redirect fails after one request with no wait. The unfinished answer gets one
    // 2-second wait and then installs from what was already downloaded, with no second request.
    const Case cases[] = {
        {"a redirect to an address we may not follow",
         "ftp://127.0.0.1/pitchline.zip",
         false,
         QStringLiteral("Insecure redirect"),
         {},
         1},
        {"every byte, the connection closed before the last chunk",
         std::nullopt,
         true,
         std::nullopt,
         {std::chrono::seconds(2)},
         1},
    };
    long long build = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/archives/pitchline-" + std::to_string(++build) + ".zip";
        publish("1.0", build, {test::makeArchive(pitchlineEntries("one", "1.0", build))});
        {
            std::lock_guard lock(servedLock);
            served[path].redirect = c.redirect;
            served[path].unfinished = c.unfinished;
        }
        // Cleared so that each case compares only its own waits.
        scheduler.fired.clear();
        make();
        installAndWait();
        if (c.message) {
            EXPECT_EQ(message(), *c.message);
        } else {
            EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Idle{})) << message().toStdString();
            EXPECT_EQ(readFile(clap()), "one");
        }
        EXPECT_EQ(scheduler.fired, c.waits);
        size_t requests = 0;
        // Counts only this case's archive path; requests for the feed don't count.
        for (const auto& request : server.requests()) requests += request.path == path;
        EXPECT_EQ(requests, c.requests);
    }
}

TEST_F(PluginPipeline, TamperedAndHostileArchivesAreRefused) {
    const QString mismatch = "The download didn’t match Brimtone’s signature, so nothing was installed. Try again.";
    const QString unpackFailed = "The download couldn’t be unpacked.";
    // Each is refused before its build-info.json is read.
    const QByteArray good = test::makeArchive(pitchlineEntries("one", "1.0", 10));
    QByteArray flipped = good;
    // XOR with 0x01 flips the lowest bit of the middle byte, while the signature stays that of
    // good.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x01);
    test::SigningKey otherKey;
    // A folder inside the temporary folder that the hostile entries aim at; it is created below
    // and must stay empty.
    const std::string outside = dir.filePath("outside").toStdString();

    // Zip cannot carry hard links or FIFOs; those come as tar archives, which
    // the unpacker reads as well.
    auto hostile = [&](std::vector<ArchiveEntry> extra, test::ArchiveFormat format = test::ArchiveFormat::zip) {
        auto entries = pitchlineEntries("one", "1.0", 10);
        entries.insert(entries.end(), extra.begin(), extra.end());
        return test::makeArchive(entries, format);
    };
    struct Case {
        const char* name;
        Published published;
        std::optional<QString> publicKey;  // else the signing key's
        QString message;
    };
    // The tampered cases keep good's signature while changing what is offered or served. The two
    // key cases instead change what this build checks with.
    const Case cases[] = {
        {"one byte appended", {good + "x", key.signBase64(good), good.size()}, {}, mismatch},
        {"one byte flipped", {flipped, key.signBase64(good)}, {}, mismatch},
        {"signed with another key", {good, otherKey.signBase64(good)}, {}, mismatch},
        {"signature not Base64", {good, QStringLiteral("%%%not base64%%%")}, {}, mismatch},
        {"no key in this build", {good}, QString(), "This copy of Brimtone can’t check downloads."},
        {"key of 31 bytes",
         {good},
         QString::fromLatin1(QByteArray(31, 'k').toBase64()),
         "This copy of Brimtone can’t check downloads."},
        {"answer longer than offered", {good, {}, {}, good + QByteArray(4096, 'z')}, {}, mismatch},
        {"offered at the largest size", {good, {}, std::numeric_limits<qint64>::max()}, {}, mismatch},
        {"CLAP bundle missing",
         {test::makeArchive({ArchiveEntry::folder("Brimtone Pitchline.vst3/"),
                             ArchiveEntry::file("Brimtone Pitchline.vst3/x.so", "one")})},
         {},
         "The download is missing Brimtone Pitchline.clap."},
        {"parent folder", {hostile({ArchiveEntry::file("../escape", "x")})}, {}, unpackFailed},
        {"absolute path", {hostile({ArchiveEntry::file(outside + "/absolute", "x")})}, {}, unpackFailed},
        {"link out, then through it",
         {hostile({ArchiveEntry::symlink("link", outside), ArchiveEntry::file("link/through", "x")})},
         {},
         unpackFailed},
        {"link out through another link",
         {hostile({ArchiveEntry::folder("d1/d2/"), ArchiveEntry::symlink("d1/d2/up", "../.."),
                   ArchiveEntry::symlink("esc", "d1/d2/up/..")})},
         {},
         unpackFailed},
        {"hard link",
         {hostile({ArchiveEntry::hardlink("hard", "/etc/passwd")}, test::ArchiveFormat::tarGz)},
         {},
         unpackFailed},
        {"FIFO", {hostile({ArchiveEntry::fifo("pipe")}, test::ArchiveFormat::tarGz)}, {}, unpackFailed},
    };
    // Created before any case, so the links point at a real folder and the emptiness check has a
    // folder to read.
    QDir().mkpath(QString::fromStdString(outside));
    // Builds start at 101 and grow, so each case's archive has its own path.
    long long build = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No publicKey means the signing key's, an empty one means the build has no key at all,
        // and any other is used as given, such as the 31-byte one.
        setKey(c.publicKey ? (c.publicKey->isEmpty() ? std::nullopt : c.publicKey) : key.publicKeyBase64());
        publish("1.0", ++build, c.published);
        make();
        installAndWait();
        EXPECT_EQ(message(), c.message);
        // Whatever went wrong, the offer's work folder must be gone afterwards.
        EXPECT_FALSE(QFileInfo::exists(manager->workFolder(pitchline, manager->offers().at("pitchline"))));
        EXPECT_FALSE(manager->isInstalled(pitchline));
        // Nothing is written outside: the outside folder stays empty, and no "escape" lands beside
        // the downloads or in the temporary root.
        EXPECT_TRUE(QDir(QString::fromStdString(outside)).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("support/Plug-in Downloads/escape")));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("escape")));
    }
}

TEST_F(PluginPipeline, TheArchiveMustBeTheOfferAndNoOlderThanWhatIsInstalled) {
    // The feed is not signed; the build-info.json inside the archive is.
    const QString notOffered = "The download isn’t Brimtone Pitchline %1 as offered, so nothing was installed.";
    const QString older = "The download is older than the installed Brimtone Pitchline, so nothing was installed.";
    // Wraps a build-info entry to fit the optional field; an empty optional means the archive
    // carries none.
    const auto info = [](const char* id, const char* version, long long build) {
        return std::optional<ArchiveEntry>(ArchiveEntry::buildInfo(id, version, build));
    };
    struct Case {
        const char* name;
        std::optional<ArchiveEntry> buildInfo;
        QString offeredVersion;
        long long offeredBuild;
        std::optional<long long> installedBuild;
        QString message;  // empty: installed
    };
    // An archive as offered installs even when the same build is already installed; only an older
    // one fails. A build written as the text "10" is accepted as 10.
    const Case cases[] = {
        {"as offered", info("pitchline", "1.0", 10), "1.0", 10, {}, {}},
        {"as offered, newer than installed", info("pitchline", "1.0", 10), "1.0", 10, 9, {}},
        {"the installed build again", info("pitchline", "1.0", 10), "1.0", 10, 10, {}},
        {"build written as text",
         ArchiveEntry::file("build-info.json", R"({"id":"pitchline","version":"1.0","build":"10"})"),
         "1.0",
         10,
         {},
         {}},
        {"old archive offered as a new version", info("pitchline", "1.0", 10), "9.9", 99, 10, notOffered.arg("9.9")},
        {"version changed, build kept", info("pitchline", "1.0", 10), "9.9", 10, {}, notOffered.arg("9.9")},
        {"another item's archive", info("stemdeck", "1.0", 10), "1.0", 10, {}, notOffered.arg("1.0")},
        {"not JSON", ArchiveEntry::file("build-info.json", "build 10"), "1.0", 10, {}, notOffered.arg("1.0")},
        {"no build-info.json", {}, "1.0", 10, {}, "The download is missing build-info.json."},
        {"older than installed", info("pitchline", "1.0", 10), "1.0", 10, 11, older},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no installed files and no receipts.
        QDir(home()).removeRecursively();
        QDir(dir.filePath("support")).removeRecursively();
        PluginReceipts::Receipts receipts;
        if (c.installedBuild)
            receipts["pitchline"] = {"0.9", *c.installedBuild, QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC)};
        PluginReceipts::save(dir.filePath("support"), receipts);

        auto entries = pitchlineEntries("one", "1.0", 10);
        // Drops the default build-info.json, the last entry from pitchlineEntries, so the case's
        // own entry, or none, takes its place.
        entries.pop_back();
        if (c.buildInfo) entries.push_back(*c.buildInfo);
        publish(c.offeredVersion, c.offeredBuild, {test::makeArchive(entries)});
        make();
        installAndWait();
        if (c.message.isEmpty()) {
            EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Idle{})) << message().toStdString();
            EXPECT_EQ(readFile(clap()), "one");
            // The receipt records the offered build.
            EXPECT_EQ(manager->receipt("pitchline")->build, c.offeredBuild);
            continue;
        }
        EXPECT_EQ(message(), c.message);
        EXPECT_FALSE(QFileInfo::exists(clap()));
        // A refused archive leaves the receipts file exactly as it was saved.
        EXPECT_EQ(PluginReceipts::load(dir.filePath("support")), receipts);
        EXPECT_FALSE(QFileInfo::exists(manager->workFolder(pitchline, manager->offers().at("pitchline"))));
    }
}

// A receipt may be missing (an install by hand), set aside (a damaged
// receipts file) or behind what another data folder installed since: the
// newer of it and the installed item's own build-info.json is the floor.
TEST_F(PluginPipeline, TheNewerOfTheReceiptAndTheInstalledItemsOwnBuildIsTheFloor) {
    const QString older = "The download is older than the installed Brimtone Pitchline, so nothing was installed.";
    // The installed VST3 folder; its own build-info.json lies at its top.
    const QString vst3 = home() + "/.vst3/Brimtone Pitchline.vst3";
    struct Case {
        const char* name;
        std::optional<QByteArray> ownBuildInfo;  // at the top of the installed VST3 folder
        std::optional<QByteArray> receiptsFile;
        QString offeredVersion;
        long long offeredBuild;
        QString message;  // empty: installed
    };
    const QByteArray says17 = R"({"id":"pitchline","version":"1.7","build":17})";
    // Worked floors: a receipt of 19 with its own 17 gives 19, so 18 is refused; a receipt of 12
    // with its own 17 gives 17, so 15 is refused and 18 installs.
    const Case cases[] = {
        {"no receipt, an older build offered", says17, {}, "1.5", 15, older},
        {"a damaged receipts file, an older build offered", says17, "{\"pitchline\": ", "1.5", 15, older},
        {"no receipt, a newer build offered", says17, {}, "1.8", 18, {}},
        {"a receipt of an older build than the item's own", says17,
         R"({"pitchline":{"version":"1.2","build":12,"installedAt":0}})", "1.5", 15, older},
        {"a receipt of a newer build than the item's own", says17,
         R"({"pitchline":{"version":"1.9","build":19,"installedAt":0}})", "1.8", 18, older},
        {"both older than the offer",
         says17,
         R"({"pitchline":{"version":"1.2","build":12,"installedAt":0}})",
         "1.8",
         18,
         {}},
        {"another item's word is not this one's", R"({"id":"stemdeck","version":"1.7","build":17})", {}, "1.5", 15, {}},
        {"installed without a word of its own", {}, {}, "1.5", 15, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(home()).removeRecursively();
        QDir(dir.filePath("support")).removeRecursively();
        QDir().mkpath(vst3);
        QDir().mkpath(home() + "/.clap");
        // Creates an empty CLAP file, so readFile giving "" shows that a refusal left it
        // untouched.
        QFile(clap()).open(QIODevice::WriteOnly);
        if (c.ownBuildInfo) {
            QFile own(vst3 + "/build-info.json");
            ASSERT_TRUE(own.open(QIODevice::WriteOnly));
            own.write(*c.ownBuildInfo);
        }
        if (c.receiptsFile) {
            QDir().mkpath(dir.filePath("support"));
            // Written raw, so that a damaged receipts file can be set up.
            QFile receipts(dir.filePath("support/plug-ins.json"));
            ASSERT_TRUE(receipts.open(QIODevice::WriteOnly));
            receipts.write(*c.receiptsFile);
        }
        publish(c.offeredVersion, c.offeredBuild,
                {test::makeArchive(pitchlineEntries("new", c.offeredVersion.toStdString(), c.offeredBuild))});
        make();
        installAndWait();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(message(), c.message);
            EXPECT_EQ(readFile(clap()), "");
            continue;
        }
        EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Idle{})) << message().toStdString();
        EXPECT_EQ(readFile(clap()), "new");
        // The installed item carries its own word from now on.
        EXPECT_EQ(PluginBuildInfo::installedBuild(vst3, pitchline), c.offeredBuild);
    }
}

namespace {

// Puts another archive in place of the downloaded one right after its check,
// or writes it over the downloaded file itself, and notes the modes of the
// folders it lies in.
class SwappingArchives : public SignedPluginArchives {
public:
    // newFile deletes the path and creates a new file there; inPlace truncates and rewrites the
    // same file.
    enum class Swap { newFile, inPlace };
    SwappingArchives(QString archive, QByteArray replacement, Swap swap)
        : archive_(std::move(archive)), replacement_(std::move(replacement)), swap_(swap) {}
    // Takes the base class's verdict on the file first, then swaps the file, and returns that
    // verdict unchanged. An install that read the path again after the check would unpack the
    // replacement instead.
    std::optional<PluginProblem> verify(int archiveFd, const PluginOffer& offer) override {
        auto problem = SignedPluginArchives::verify(archiveFd, offer);
        const QString workFolder = QFileInfo(archive_).path();
        // The work folder, pitchline-10, and its parent, Plug-in Downloads.
        for (const QString& folder : {workFolder, QFileInfo(workFolder).path()}) {
            struct stat status {};
            ::stat(QFile::encodeName(folder).constData(), &status);
            // Keeps only the permission bits, set-id and sticky bits included, so the result
            // compares directly with 0700.
            modes.push_back(status.st_mode & 07777);
        }
        if (swap_ == Swap::newFile) QFile::remove(archive_);
        QFile file(archive_);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(replacement_);
        return problem;
    }
    // Two entries per verify call: the folder, then its parent.
    std::vector<mode_t> modes;

private:
    QString archive_;
    QByteArray replacement_;
    Swap swap_;
};

}  // namespace

TEST_F(PluginPipeline, UnpacksTheVeryArchiveItCheckedInAFolderOfItsOwn) {
    struct Case {
        const char* name;
        SwappingArchives::Swap swap;
    };
    for (const Case& c : {Case{"another file in its place", SwappingArchives::Swap::newFile},
                          Case{"the same file written over", SwappingArchives::Swap::inPlace}}) {
        // Wipes the installed files, so each case installs build 10 onto nothing.
        QDir(home()).removeRecursively();
        publish("1.0", 10, {test::makeArchive(pitchlineEntries("one", "1.0", 10))});
        auto swapping =
            std::make_shared<SwappingArchives>(dir.filePath("support/Plug-in Downloads/pitchline-10/download.zip"),
                                               test::makeArchive(pitchlineEntries("other", "1.0", 10)), c.swap);
        // Set before make(), which hands it to the environment.
        archives = swapping;
        make();
        installAndWait();
        EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Idle{}))
            << c.name << ": " << message().toStdString();
        // "one" is the checked archive; "other" would mean the replacement was unpacked.
        EXPECT_EQ(readFile(clap()), "one") << c.name;
        // Both the work folder and Plug-in Downloads are open to their owner only.
        EXPECT_EQ(swapping->modes, (std::vector<mode_t>{0700, 0700})) << c.name;
    }
}

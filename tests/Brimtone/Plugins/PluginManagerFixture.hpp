/*
 * Builds a PluginManager for tests over a temporary folder that holds a home and a support folder,
 * a loopback HTTP server that answers the offer feed, and the scripted fakes for downloads,
 * archives, desktop, scheduler and host watching. A test first sets the server's answers and the
 * fakes' scripts, then calls make() to build the manager from environment(), then drives it with
 * check(), installAndWait() or settle(), each of which spins the Qt event loop until the manager
 * goes quiet. serveFeed keeps the feed and the download bodies in step by writing each fake
 * archive's byte size into its offer. The helpers that write installed files and receipts use the
 * same roots the manager is given, so a test can judge status from prepared disk state.
 */
#pragma once
// A plug-in manager over a temporary home, a loopback offer feed and the
// fakes of PluginFakes.hpp.

#include "Brimtone/Plugins/PluginManager.hpp"
#include "Brimtone/Updates/UpdateDefaults.hpp"
#include "Brimtone/Support/LoopbackServer.hpp"
#include "Brimtone/Plugins/PluginFakes.hpp"

#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <QTest>

#include <gtest/gtest.h>

namespace brimtone::testing {

// One offer for serveFeed; the build defaults to 1, and minimumSystemVersion is written into the
// offer only when it is given.
struct OfferSpec {
    OfferSpec(QString offerId, QString offerVersion, long long offerBuild = 1, std::optional<QString> minimum = {})
        : id(std::move(offerId)),
          version(std::move(offerVersion)),
          build(offerBuild),
          minimumSystemVersion(std::move(minimum)) {}
    QString id;
    QString version;
    long long build = 1;
    std::optional<QString> minimumSystemVersion;
};

class PluginManagerFixture : public ::testing::Test {
protected:
    static constexpr auto feedPath = "/plugins/linux/beta.json";

    PluginManagerFixture() {
        // The handler runs on the server's own thread, so it reads answers under answersLock; a
        // path with no stored answer gets a bare 404.
        server.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(answersLock);
            auto found = answers.find(request.path);
            if (found == answers.end()) {
                response.status = 404;
                return;
            }
            response.status = found->second.first;
            response.set_content(found->second.second, "application/json");
        });
        server.start();
        // Every fixture starts with an empty but valid feed, so a check made before serveFeed
        // succeeds and finds no offers.
        answer(feedPath, 200, R"({"plugins": []})");
    }

    void answer(const std::string& path, int status, std::string body) {
        std::lock_guard lock(answersLock);
        answers[path] = {status, std::move(body)};
    }

    // Counts the logged requests whose path equals this one; tests use it to show whether a check
    // reached the server again.
    int requests(const std::string& path) const {
        int count = 0;
        for (const auto& request : server.requests()) count += request.path == path;
        return count;
    }

    QString home() const { return folder.filePath("home"); }
    QString support() const { return folder.filePath("support"); }

    // Each call builds a fresh environment that shares the fixture's fakes; the feed address and
    // the clock are lambdas, so moving scheduler.clock later also moves the manager's now.
    PluginEnvironment environment() {
        PluginEnvironment env;
        env.supportFolder = support();
        env.homeRoot = home();
        env.dataRoot = home() + "/.local/share";
        env.system = system;
        env.catalogue = catalogue;
        env.feedAddress = [this] { return server.url(feedPath); };
        env.downloads = downloads;
        env.archives = archives;
        env.scheduler = &scheduler;
        env.now = [this] { return scheduler.clock; };
        env.desktop = desktop;
        env.defaults = &defaults;
        // The manager builds its own host watch, and this factory keeps a raw pointer in hosts so
        // tests can set the running hosts and emit quit; the pointer is only good while the
        // manager keeps that watch.
        env.makeHostWatch = [this]() -> std::unique_ptr<HostWatch> {
            auto watch = std::make_unique<FakeHostWatch>();
            hosts = watch.get();
            return watch;
        };
        return env;
    }

    // Replaces any earlier manager, so a table-driven test can rebuild it over freshly prepared
    // files for each case.
    PluginManager& make() {
        manager = std::make_unique<PluginManager>(environment());
        return *manager;
    }

    // For example, pitchline at build 42 gives /archives/pitchline-42.zip; FakeDownloads looks
    // that URL up in bodies and never fetches it.
    QUrl archiveUrl(const QString& id, long long build) const {
        return server.url("/archives/" + id + "-" + QString::number(build) + ".zip");
    }

    // The build-info.json of an archive of this offer.
    static QString buildInfo(const QString& id, const QString& version, long long build) {
        return QString::fromStdString(
            nlohmann::json{{"id", id.toStdString()}, {"version", version.toStdString()}, {"build", build}}.dump());
    }

    // Serves a feed with these offers; each offer's archive holds the item's
    // placements, marked with the offered version, and its build-info.json.
    void serveFeed(const std::vector<OfferSpec>& specs) {
        std::string list;
        for (const OfferSpec& spec : specs) {
            std::vector<std::pair<QString, QString>> entries;
            // A placement's archived name is paired with the offered version, which the fake
            // unpacker writes as that folder's marker; an id missing from the catalogue gets only
            // build-info.json.
            if (const PluginItem* entry = PluginItem::with(spec.id))
                for (const auto& placement : entry->placements) entries.push_back({placement.archived, spec.version});
            entries.push_back({"build-info.json", buildInfo(spec.id, spec.version, spec.build)});
            QByteArray archive = fakeArchive(entries);
            downloads->bodies[archiveUrl(spec.id, spec.build)] = archive;
            // size is the fake archive's byte count, so the offer matches what FakeDownloads
            // writes; the signature is a fixed string that FakeArchives::verify ignores.
            nlohmann::json offer = {{"id", spec.id.toStdString()},
                                    {"version", spec.version.toStdString()},
                                    {"build", spec.build},
                                    {"size", archive.size()},
                                    {"edSignature", "c2ln"},
                                    {"notes", "Notes"},
                                    {"url", archiveUrl(spec.id, spec.build).toString().toStdString()}};
            if (spec.minimumSystemVersion) offer["minimumSystemVersion"] = spec.minimumSystemVersion->toStdString();
            // Each offer is dumped on its own, so the commas inside the plugins array are joined
            // by hand.
            if (!list.empty()) list.push_back(',');
            list.append(offer.dump());
        }
        std::string body = R"({"plugins": [)";
        body.append(list).append("]}");
        answer(feedPath, 200, body);
    }

    void check() {
        manager->refresh();
        // refresh() returns before the check ends; the wait spins the event loop for up to ten
        // seconds until isChecking turns false, and the test fails if it never does.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isChecking(); }, 10000));
    }

    void installAndWait(const PluginItem& entry, bool automatic = false) {
        manager->install(entry, automatic);
        settle();
    }

    // Waits until no job runs.
    void settle() {
        // Polls hasJob for every catalogue item, so it returns only when no item has a job; a job
        // that waits on a FakeScheduler delay never moves by itself, and tests that expect retries
        // fire those delays by hand.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const PluginItem& entry : catalogue)
                    if (manager->hasJob(entry)) return false;
                return true;
            },
            10000));
    }

    // Puts an item's files in place as an earlier install would have.
    void putInstalled(const PluginItem& entry, const QString& version) {
        for (const auto& placement : entry.placements) {
            // Uses the same roots as environment(): home-rooted placements go under home(), the
            // others under home()/.local/share, and each gets a folder whose marker file holds the
            // version, just as the fake unpacker writes it.
            QString target = (placement.root == PluginItem::Root::home ? home() : home() + "/.local/share") + "/" +
                             placement.destination;
            QDir().mkpath(target);
            QFile marker(target + "/marker");
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
            marker.write(version.toUtf8());
        }
    }

    void putReceipt(const QString& id, const QString& version, long long build) {
        auto receipts = PluginReceipts::load(support());
        // Loads the receipts file and writes it back, so receipts already stored for other ids are
        // kept; the install time is a fixed UTC value.
        receipts[id] = {version, build, QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC)};
        PluginReceipts::save(support(), receipts);
    }

    // Version 1 of the pitch plug-in installed, version 2 (build 2) on the
    // feed, and no automatic updates: the update is the test's to start.
    void offerUpdateOfPitchline() {
        putInstalled(PluginItem::pitchline(), "1");
        putReceipt("pitchline", "1", 1);
        serveFeed({{"pitchline", "2", 2}});
        defaults.setValue(PluginManager::keepsUpToDateKey, false);
    }

    QString installedMarker(const PluginItem& entry, std::size_t placement = 0) {
        // Reads the marker inside the folder the manager itself works out for the placement; an
        // empty result means the folder or its marker is missing.
        return markerOf(manager->target(entry.placements[placement]));
    }

    QTemporaryDir folder;
    test::LoopbackServer server;
    std::mutex answersLock;
    std::map<std::string, std::pair<int, std::string>> answers;
    // The system version the manager runs on; an item whose minimumSystem is higher than this one
    // is unavailable.
    SystemVersion system{2, 36, 0};
    // Tests may edit it, as raising catalogue[2]'s minimum system, before make() gives it to the
    // manager.
    std::vector<PluginItem> catalogue = PluginItem::all();
    FakeScheduler scheduler;
    MemoryDefaults defaults;
    std::shared_ptr<FakeDownloads> downloads = std::make_shared<FakeDownloads>();
    std::shared_ptr<FakeArchives> archives = std::make_shared<FakeArchives>();
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    FakeHostWatch* hosts = nullptr;
    // Declared last, so the manager is destroyed before the scheduler, defaults and fakes it
    // points to.
    std::unique_ptr<PluginManager> manager;
};

}  // namespace brimtone::testing

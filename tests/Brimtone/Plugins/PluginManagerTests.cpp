/*
 * Tests PluginManager through the fixture: how an item's status follows from its files, receipts
 * and last good feed, how feed checks are timed, kept and not overlapped, how installs download,
 * verify, place files, retry and roll back, how updates wait for running hosts, and how removal
 * trashes files. Most tests prepare disk state and the feed, build the manager with make(), then
 * spin the event loop until no job is left. Delays go through FakeScheduler and fire only by hand.
 * Table-driven tests wipe the temporary folder and rebuild the manager for each case but keep
 * using the same fakes.
 */
#include "Brimtone/Plugins/PluginManagerFixture.hpp"
#include "Brimtone/Plugins/ChildHost.hpp"

#include <QSignalSpy>

using namespace brimtone;
using namespace brimtone::testing;
using namespace std::chrono_literals;

namespace {

const PluginItem& pitchline = PluginItem::pitchline();
const PluginItem& stemdeck = PluginItem::stemdeck();
const PluginItem& stems = PluginItem::stems();

// Returns the message of a Failed phase, or a placeholder that no expected message equals, so a
// phase that did not fail shows up plainly in the mismatch.
QString failure(const PluginWorkPhase& phase) {
    auto* failed = std::get_if<PluginPhase::Failed>(&phase);
    return failed ? failed->message : QStringLiteral("<not failed>");
}

}  // namespace

using PluginStatusRules = PluginManagerFixture;

// The receipt version is "r" plus its build and the offer version is "v" plus its build, so each
// expected status shows whose version is reported: receipt build 4 against offer build 5 gives
// UpdateAvailable from r4 to v5, while 6 against 5 stays Installed r6. Files without a receipt act
// as build 0: an offer at build 0 leaves them Installed, and build 1 offers an update. An offer
// the system can't run counts as no offer for a missing item and is ignored for an installed one.
TEST_F(PluginStatusRules, FromFilesReceiptsAndOffers) {
    using namespace PluginStatus;
    struct Case {
        const char* name;
        bool installed;
        std::optional<long long> receiptBuild;
        std::optional<long long> offerBuild;
        std::optional<QString> offerMinimum;
        bool checked;
        PluginInstallStatus expected;
    };
    const Case cases[] = {
        {"missing before any check", false, {}, {}, {}, false, NotInstalled{}},
        {"missing, offered", false, {}, 3, {}, true, NotInstalled{}},
        {"missing, not in the feed", false, {}, {}, {}, true, Unavailable{"Not available on your update channel yet"}},
        {"missing, offer needs a newer system",
         false,
         {},
         3,
         "2.40",
         true,
         Unavailable{"Not available on your update channel yet"}},
        {"installed without receipt, offer build 0", true, {}, 0, {}, true, Installed{}},
        {"installed without receipt, offer build 1", true, {}, 1, {}, true, UpdateAvailable{{}, "v1"}},
        {"receipt equal to the offer", true, 5, 5, {}, true, Installed{"r5"}},
        {"receipt above the offer", true, 6, 5, {}, true, Installed{"r6"}},
        {"receipt below the offer", true, 4, 5, {}, true, UpdateAvailable{"r4", "v5"}},
        {"newer offer that does not run here", true, 4, 5, "3", true, Installed{"r4"}},
        {"installed, before any check", true, 4, {}, {}, false, Installed{"r4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Wiping the whole temporary folder drops both the files and the receipts of the previous
        // case before the next one is set up.
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        if (c.installed) putInstalled(pitchline, "old");
        if (c.receiptBuild) putReceipt("pitchline", "r" + QString::number(*c.receiptBuild), *c.receiptBuild);
        std::vector<OfferSpec> offers;
        if (c.offerBuild)
            offers.push_back({"pitchline", "v" + QString::number(*c.offerBuild), *c.offerBuild, c.offerMinimum});
        serveFeed(offers);
        make();
        if (c.checked) check();
        EXPECT_EQ(manager->status(pitchline), c.expected);
    }
}

TEST_F(PluginStatusRules, ItemNeedingANewerSystemIsUnavailableWhateverItsFiles) {
    // The system is 2.36, so raising this item's minimum to 2.40 makes it unavailable with or
    // without its files, even before any check.
    catalogue[2].minimumSystem = {2, 40, 0};
    for (bool installed : {false, true}) {
        // The second pass adds the files, and make() rebuilds the manager so that it reads them.
        if (installed) putInstalled(stems, "1");
        make();
        EXPECT_EQ(manager->status(catalogue[2]),
                  PluginInstallStatus(PluginStatus::Unavailable{"Needs glibc 2.40 or later"}));
    }
}

using PluginFeedCheck = PluginManagerFixture;

// Takes the time and offers of one good check, then serves each bad answer in turn; every bad
// answer must set checkFailed and leave the last good time and offers as they were.
TEST_F(PluginFeedCheck, FailedChecksKeepTheOffersOfTheLastGoodOne) {
    serveFeed({{"pitchline", "1.0", 1}});
    make();
    check();
    QDateTime good = manager->lastCheck();
    ASSERT_FALSE(good.isNull());
    ASSERT_EQ(manager->offers().size(), 1u);

    struct Case {
        const char* name;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"no content", 204, ""},
        {"not modified", 304, ""},
        {"missing", 404, "{}"},
        {"server error", 500, "{}"},
        {"no plugins key", 200, "{}"},
        {"element without url", 200,
         R"({"plugins": [{"id": "x", "version": "1", "build": 1, "size": 1, "edSignature": "x", "notes": ""}]})"},
        {"a good feed larger than a feed may be", 200, R"({"plugins": [])" + std::string(2 << 20, ' ') + "}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer(feedPath, c.status, c.body);
        // The clock moves a minute before each bad check, so a lastCheck that was wrongly updated
        // would no longer equal good.
        scheduler.clock = scheduler.clock.addSecs(60);
        check();
        EXPECT_TRUE(manager->checkFailed());
        EXPECT_EQ(manager->lastCheck(), good);
        EXPECT_EQ(manager->offers().size(), 1u);
    }
    // An empty but valid feed is a success: it clears checkFailed, empties the offers and sets a
    // later check time.
    serveFeed({});
    check();
    EXPECT_FALSE(manager->checkFailed());
    EXPECT_TRUE(manager->offers().empty());
    EXPECT_GT(manager->lastCheck(), good);
}

// refresh() is called three times, twice here and once inside check(), yet one request reaches the
// server and isCheckingChanged fires only twice, for the start and the end of one check.
TEST_F(PluginFeedCheck, AnOverlappingCheckIsDropped) {
    make();
    QSignalSpy checking(manager.get(), &PluginManager::isCheckingChanged);
    manager->refresh();
    manager->refresh();
    check();
    EXPECT_EQ(requests(feedPath), 1);
    EXPECT_EQ(checking.count(), 2);
}

// Two start() calls leave one six-second wait; firing it runs a check that leaves exactly one new
// wait of six hours, so neither the repeated start nor the check adds a timer.
TEST_F(PluginFeedCheck, StartChecksAfterSixSecondsThenEverySixHoursOnce) {
    make();
    manager->start();
    manager->start();
    ASSERT_EQ(scheduler.pending(), 1u);
    EXPECT_EQ(scheduler.waits.front().delay, 6s);
    scheduler.fireNext();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isChecking(); }, 10000));
    EXPECT_EQ(requests(feedPath), 1);
    ASSERT_EQ(scheduler.pending(), 1u);
    EXPECT_EQ(scheduler.waits.back().delay, 6h);
}

// The stored true is read at construction without a write. Turning the switch off writes once, and
// the two assignments of true write twice more but signal only once, which makes three writes.
// Setting it true while an update is offered starts that update at once.
TEST_F(PluginFeedCheck, KeepUpToDateIsStoredAndStartsUpdatesOnEveryAssignment) {
    defaults.setValue(PluginManager::keepsUpToDateKey, true);
    QSignalSpy writes(&defaults, &UpdateDefaults::changed);
    putInstalled(pitchline, "1.0");
    putReceipt("pitchline", "1.0", 1);
    make();
    EXPECT_TRUE(manager->keepsUpToDate());
    EXPECT_EQ(writes.count(), 0);
    manager->setKeepsUpToDate(false);
    serveFeed({{"pitchline", "2.0", 2}});
    check();
    EXPECT_FALSE(manager->hasJob(pitchline));  // the switch is off

    QSignalSpy changed(manager.get(), &PluginManager::keepsUpToDateChanged);
    manager->setKeepsUpToDate(true);
    manager->setKeepsUpToDate(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(writes.count(), 3);
    EXPECT_EQ(defaults.boolean(PluginManager::keepsUpToDateKey), true);
    EXPECT_TRUE(manager->hasJob(pitchline));
    settle();
    EXPECT_EQ(installedMarker(pitchline), "2.0");
    EXPECT_FALSE(manager->justInstalled().isEmpty());
}

using PluginInstall = PluginManagerFixture;

// Build 42's archive holds both placements, each marked 1.4; after settle both bundles sit in the
// home's plug-in folders, the work folder named after id and build is gone, the receipt records
// build 42 and revision changed once.
TEST_F(PluginInstall, FirstInstallPlacesFilesAndWritesTheReceipt) {
    serveFeed({{"pitchline", "1.4", 42}});
    make();
    check();
    QSignalSpy revision(manager.get(), &PluginManager::revisionChanged);
    manager->install(pitchline, false);
    manager->install(pitchline, false);  // a second press starts nothing
    // Right after install the phase is Downloading, zero bytes of the archive's size; only one
    // body is served, so bodies.begin() is that archive.
    EXPECT_EQ(manager->phase(pitchline),
              PluginWorkPhase(PluginPhase::Downloading{0, downloads->bodies.begin()->size()}));
    settle();

    ASSERT_EQ(downloads->calls.size(), 1u);
    EXPECT_EQ(downloads->calls[0].destination, support() + "/Plug-in Downloads/pitchline-42/download.zip");
    EXPECT_EQ(downloads->calls[0].expectedSize, manager->offers().at("pitchline").size);
    EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Idle{}));
    EXPECT_EQ(installedMarker(pitchline, 0), "1.4");
    EXPECT_EQ(installedMarker(pitchline, 1), "1.4");
    EXPECT_TRUE(QFileInfo::exists(home() + "/.vst3/Brimtone Pitchline.vst3"));
    EXPECT_TRUE(QFileInfo::exists(home() + "/.clap/Brimtone Pitchline.clap"));
    EXPECT_FALSE(QFileInfo::exists(support() + "/Plug-in Downloads/pitchline-42"));
    EXPECT_EQ(PluginReceipts::load(support()).at("pitchline").build, 42);
    EXPECT_EQ(manager->status(pitchline), PluginInstallStatus(PluginStatus::Installed{"1.4"}));
    EXPECT_TRUE(manager->justInstalled().contains("pitchline"));
    EXPECT_EQ(revision.count(), 1);
}

// A receipts file that isn't JSON is renamed with a .unreadable suffix and keeps its bytes, and
// the install starts from an empty list, so the saved file holds only the new item's receipt.
TEST_F(PluginInstall, CorruptReceiptsAreSetAsideAndTheNextInstallWritesAFreshFile) {
    QDir().mkpath(support());
    QFile file(support() + "/plug-ins.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{corrupt");
    file.close();
    serveFeed({{"stems", "3", 3}});
    make();
    installAndWait(stems);
    auto receipts = PluginReceipts::load(support());
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts.at("stems").version, "3");
    EXPECT_TRUE(QFileInfo::exists(home() + "/.local/share/Brimtone Stemdeck/Models/Stems.model"));
    QFile setAside(support() + "/plug-ins.json.unreadable");
    ASSERT_TRUE(setAside.open(QIODevice::ReadOnly));
    EXPECT_EQ(setAside.readAll(), "{corrupt") << "what the damaged file held is kept";
}

// The files are in place, or gone, as asked; the receipts that could not be
// written are reported like any other failure of the item.
TEST_F(PluginInstall, ReceiptsThatCannotBeSavedAreReported) {
    serveFeed({{"pitchline", "1.4", 42}});
    make();
    // Nothing can take the receipts file's name.
    QDir().mkpath(support() + "/plug-ins.json/inside");
    // The files still land; only saving the receipt fails, and a later removal still trashes the
    // files but reports the same save failure.
    installAndWait(pitchline);
    PluginWorkPhase phase = manager->phase(pitchline);
    auto* failed = std::get_if<PluginPhase::Failed>(&phase);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->message.startsWith("Couldn’t save the list of installed plug-ins: "))
        << failed->message.toStdString();
    EXPECT_EQ(installedMarker(pitchline, 0), "1.4");

    manager->remove(pitchline);
    phase = manager->phase(pitchline);
    failed = std::get_if<PluginPhase::Failed>(&phase);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->message.startsWith("Couldn’t save the list of installed plug-ins: "))
        << failed->message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home() + "/.clap/Brimtone Pitchline.clap"));
}

// An install started while the pane's refresh is still in flight uses that check's offers rather
// than sending another request, so the feed is fetched once.
TEST_F(PluginInstall, AnInstallDuringACheckWaitsForThatCheck) {
    serveFeed({{"pitchline", "1.0", 1}});
    make();
    manager->refresh();  // as the Manager pane does when it opens
    ASSERT_TRUE(manager->isChecking());
    installAndWait(pitchline);
    EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Idle{}));
    EXPECT_EQ(installedMarker(pitchline), "1.0");
    EXPECT_EQ(requests(feedPath), 1);
}

// Without an earlier check, install checks the feed itself; the default feed is empty, so it fails
// with the channel message and downloads nothing.
TEST_F(PluginInstall, WithoutAnOfferAfterOneCheckTheItemIsNotAvailable) {
    make();
    installAndWait(pitchline);
    EXPECT_EQ(requests(feedPath), 1);
    EXPECT_EQ(failure(manager->phase(pitchline)), "Brimtone Pitchline isn't available on your update channel yet.");
    EXPECT_TRUE(downloads->calls.empty());
}

TEST_F(PluginInstall, StaleOffersAreCheckedAgainFirst) {
    serveFeed({{"pitchline", "1.0", 1}});
    make();
    check();
    // Just over an hour after the last good check the offers count as stale, so the install checks
    // again first: two requests in all.
    scheduler.clock = scheduler.clock.addSecs(3601);
    installAndWait(pitchline);
    EXPECT_EQ(requests(feedPath), 2);
}

// Installing stemdeck also brings stems, downloading stems first, when the system meets stems'
// minimum; with that minimum raised above 2.36, only stemdeck downloads and the install still ends
// idle.
TEST_F(PluginInstall, NeededItemsComeFirstWhereTheSystemAllows) {
    struct Case {
        const char* name;
        SystemVersion stemsMinimum;
        std::vector<QString> downloaded;
    };
    const Case cases[] = {
        {"system meets both", {}, {"stems", "stemdeck"}},
        {"stem model needs a newer system", {2, 40, 0}, {"stemdeck"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder.path()).removeRecursively();
        downloads->calls.clear();
        catalogue[2].minimumSystem = c.stemsMinimum;
        serveFeed({{"stemdeck", "1", 1}, {"stems", "1", 1}});
        make();
        check();
        installAndWait(stemdeck);
        std::vector<QString> downloaded;
        // The archive name up to its first dash is the item id, for example stemdeck-1.zip gives
        // stemdeck.
        for (const auto& call : downloads->calls) downloaded.push_back(call.url.fileName().section('-', 0, 0));
        EXPECT_EQ(downloaded, c.downloaded);
        EXPECT_EQ(manager->phase(stemdeck), PluginWorkPhase(PluginPhase::Idle{}));
    }
}

// Only stemdeck has files and a receipt, so with keep-up-to-date on by default the check updates
// it alone; stems and pitchline are not installed even though newer offers exist.
TEST_F(PluginInstall, AutomaticUpdatesNeverInstallWhatTheUserDoesNotHave) {
    putInstalled(stemdeck, "1");
    putReceipt("stemdeck", "1", 1);
    serveFeed({{"stemdeck", "2", 2}, {"stems", "2", 2}, {"pitchline", "2", 2}});
    make();
    check();  // keeps up to date by default
    settle();
    ASSERT_EQ(downloads->calls.size(), 1u);
    EXPECT_EQ(downloads->calls[0].url, archiveUrl("stemdeck", 2));
    EXPECT_FALSE(manager->isInstalled(stems));
    EXPECT_FALSE(manager->isInstalled(pitchline));
    EXPECT_EQ(installedMarker(stemdeck), "2");
}

// Each retryable failure is followed by a scheduler wait that starts at 2 s and doubles up to 16
// s. Four failures and then a success fire four waits; a fifth failure gives up with its message
// and no fifth wait; a failure that can't be retried ends at once with no wait at all.
TEST_F(PluginInstall, RetryableFailuresWaitTwoFourEightSixteenSeconds) {
    struct Case {
        const char* name;
        int retryableFailures;
        std::optional<PluginDownloadFailure> last;
        std::vector<std::chrono::milliseconds> waits;
        QString message;  // empty when installed
    };
    const PluginDownloadFailure lost{"The network connection was lost.", true};
    const Case cases[] = {
        {"four then success", 4, {}, {2s, 4s, 8s, 16s}, ""},
        {"five in a row", 5, {}, {2s, 4s, 8s, 16s}, "The network connection was lost."},
        {"expired link at once",
         0,
         PluginDownloadFailure{"The download link has expired. Try again.", false},
         {},
         "The download link has expired. Try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder.path()).removeRecursively();
        scheduler.fired.clear();
        downloads->calls.clear();
        // Each transfer takes the next scripted outcome, and once the script runs out transfers
        // succeed and write the served body.
        for (int i = 0; i < c.retryableFailures; ++i) downloads->script.push_back({lost});
        if (c.last) downloads->script.push_back({c.last});
        serveFeed({{"pitchline", "1", 7}});
        make();
        check();
        manager->install(pitchline, false);
        // Each turn lets the queued transfer end, then fires the retry wait it scheduled, until
        // the job is gone; fired records every delay that was used.
        while (manager->hasJob(pitchline)) {
            QCoreApplication::processEvents();
            scheduler.fireNext();
        }
        EXPECT_EQ(scheduler.fired, c.waits);
        if (c.message.isEmpty()) EXPECT_EQ(installedMarker(pitchline), "1");
        else EXPECT_EQ(failure(manager->phase(pitchline)), c.message);
        EXPECT_FALSE(QFileInfo::exists(support() + "/Plug-in Downloads/pitchline-7"));
        // Empties the script so the next case starts with no outcomes scripted.
        downloads->script.clear();
    }
}

// A problem returned by verify becomes the phase's message as it stands; an archive lacking the
// second placement fails with a message naming that bundle. Every case removes the work folder and
// leaves the item not installed.
TEST_F(PluginInstall, FailedChecksEndInTheirMessageAndLeaveNothing) {
    struct Case {
        const char* name;
        std::optional<PluginProblem> verifyProblem;
        bool dropClap;
        QString message;
    };
    const Case cases[] = {
        {"signature",
         PluginProblem{"The download didn’t match Brimtone’s signature, so nothing was installed. Try again."}, false,
         "The download didn’t match Brimtone’s signature, so nothing was installed. Try again."},
        {"no key", PluginProblem{"This copy of Brimtone can’t check downloads."}, false,
         "This copy of Brimtone can’t check downloads."},
        {"missing bundle", {}, true, "The download is missing Brimtone Pitchline.clap."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder.path()).removeRecursively();
        archives->verifyProblem = c.verifyProblem;
        serveFeed({{"pitchline", "1", 3}});
        // Replaces the body after serveFeed, so the file written has only the first placement, no
        // build-info.json, and no longer matches the size in the offer.
        if (c.dropClap) downloads->bodies[archiveUrl("pitchline", 3)] = fakeArchive({{"Brimtone Pitchline.vst3", "1"}});
        make();
        installAndWait(pitchline);
        EXPECT_EQ(failure(manager->phase(pitchline)), c.message);
        EXPECT_FALSE(QFileInfo::exists(support() + "/Plug-in Downloads/pitchline-3"));
        EXPECT_FALSE(manager->isInstalled(pitchline));
        EXPECT_EQ(manager->status(pitchline), PluginInstallStatus(PluginStatus::NotInstalled{}));
    }
}

// With hold set, transfers stay open so the test reports progress itself; a report of 5 with a
// total of 0 still shows the offer's size as the total. Cancelling calls the transfer's cancel,
// ends the job at once and removes the work folder, and a later report leaves the phase Idle.
TEST_F(PluginInstall, CancellingADownloadEndsIdleAndRemovesTheWorkFolder) {
    downloads->hold = true;
    serveFeed({{"pitchline", "1", 3}});
    make();
    check();
    manager->install(pitchline, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !downloads->calls.empty(); }, 5000));
    downloads->calls[0].progress(5, 0);
    EXPECT_EQ(manager->phase(pitchline),
              PluginWorkPhase(PluginPhase::Downloading{5, manager->offers().at("pitchline").size}));
    EXPECT_TRUE(QFileInfo::exists(support() + "/Plug-in Downloads/pitchline-3"));

    manager->cancel(pitchline);
    EXPECT_TRUE(downloads->calls[0].cancelled);
    EXPECT_FALSE(manager->hasJob(pitchline));
    EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Idle{}));
    EXPECT_FALSE(QFileInfo::exists(support() + "/Plug-in Downloads/pitchline-3"));
    downloads->calls[0].progress(9, 10);  // a late report changes nothing
    EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Idle{}));
}

TEST_F(PluginInstall, AFailedReplacementPutsTheOldFilesBack) {
    offerUpdateOfPitchline();
    make();
    check();
    // The CLAP folder cannot be made: the second placement fails after the
    // first one was replaced.
    QDir(home() + "/.clap").removeRecursively();
    // A plain file at the path of the CLAP folder keeps that folder from being made, while the
    // first placement was already replaced.
    QFile blocker(home() + "/.clap");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    installAndWait(pitchline);
    EXPECT_TRUE(failure(manager->phase(pitchline)).startsWith("Couldn’t install Brimtone Pitchline: "))
        << failure(manager->phase(pitchline)).toStdString();
    EXPECT_EQ(installedMarker(pitchline, 0), "1");
    EXPECT_EQ(PluginReceipts::load(support()).at("pitchline").build, 1);
    // Hidden is included so that any leftover entry whose name starts with a dot would also be
    // counted.
    QStringList leftovers = QDir(home() + "/.vst3").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_EQ(leftovers, QStringList{"Brimtone Pitchline.vst3"});
}

using PluginStaging = PluginManagerFixture;

// With hosts running, the update stays staged in a Waiting phase that lists them while the old
// files remain. Each quit reads running() again; one quit that leaves a host running keeps it
// staged, and only an empty list installs it and removes the work folder.
TEST_F(PluginStaging, UpdatesWaitForHostsAndInstallWhenTheLastQuits) {
    offerUpdateOfPitchline();
    make();
    manager->start();
    check();
    hosts->hosts = {"Bitwig Studio", "REAPER"};
    installAndWait(pitchline);
    EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Waiting{{"Bitwig Studio", "REAPER"}}));
    EXPECT_TRUE(manager->isStaged(pitchline));
    EXPECT_GE(hosts->watches, 1);
    EXPECT_EQ(installedMarker(pitchline), "1");

    hosts->hosts = {"REAPER"};
    emit hosts->quit();
    EXPECT_TRUE(manager->isStaged(pitchline));
    hosts->hosts = {};
    emit hosts->quit();
    EXPECT_FALSE(manager->isStaged(pitchline));
    EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Idle{}));
    EXPECT_EQ(installedMarker(pitchline), "2");
    EXPECT_FALSE(QFileInfo::exists(support() + "/Plug-in Downloads/pitchline-2"));
}

// An item with no files yet installs at once even while a host runs.
TEST_F(PluginStaging, FirstInstallsNeverWait) {
    serveFeed({{"pitchline", "1", 1}});
    make();
    hosts->hosts = {"REAPER"};
    installAndWait(pitchline);
    EXPECT_EQ(installedMarker(pitchline), "1");
    EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Idle{}));
}

// Cancelling a staged update leaves its work folder empty and the old files in place; installing
// again stages once more, and installNow replaces the files while the host still runs, after which
// a second installNow does nothing.
TEST_F(PluginStaging, InstallNowAndCancel) {
    offerUpdateOfPitchline();
    make();
    hosts->hosts = {"REAPER"};

    installAndWait(pitchline);
    ASSERT_TRUE(manager->isStaged(pitchline));
    manager->cancel(pitchline);
    EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Idle{}));
    EXPECT_TRUE(QDir(support() + "/Plug-in Downloads/pitchline-2").isEmpty());
    EXPECT_EQ(installedMarker(pitchline), "1");

    installAndWait(pitchline);
    ASSERT_TRUE(manager->isStaged(pitchline));
    manager->installNow(pitchline);
    EXPECT_EQ(installedMarker(pitchline), "2");
    manager->installNow(pitchline);  // already gone: nothing happens
    EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Idle{}));
}

// start() clears whatever is left in the downloads folder, nested contents included.
TEST_F(PluginStaging, LeftoverWorkFoldersGoAtStart) {
    QDir().mkpath(support() + "/Plug-in Downloads/pitchline-2/contents/Brimtone Pitchline.vst3");
    QDir().mkpath(support() + "/Plug-in Downloads/stems-9");
    make();
    manager->start();
    EXPECT_TRUE(QDir(support() + "/Plug-in Downloads").isEmpty());
}

// Uses a real child process watched through /proc by ProcHostWatch. In one pass the child is
// reaped at once; in the other it is reaped only after the manager acted, so the update must
// install while the child is still a zombie.
TEST_F(PluginStaging, ARealHostQuittingInstallsTheUpdateWhenEverItIsReaped) {
    // A launcher may reap its child long after it ended; until then the host
    // is a zombie that holds nothing.
    for (bool reapedLate : {false, true}) {
        SCOPED_TRACE(reapedLate ? "reaped late" : "reaped at once");
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.filePath("bin"));
        ChildHost host(folder.filePath("bin"));
        ASSERT_TRUE(host.started());

        offerUpdateOfPitchline();
        PluginEnvironment env = environment();
        env.makeHostWatch = [] {
            return std::make_unique<ProcHostWatch>(QStringLiteral("/proc"), std::vector<HostKind>{ChildHost::kind()});
        };
        manager = std::make_unique<PluginManager>(env);
        manager->start();
        installAndWait(pitchline);
        EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Waiting{{ChildHost::displayName}}));

        host.kill();
        if (!reapedLate) host.reap();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !manager->isStaged(pitchline); }, 10000));
        EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Idle{}));
        EXPECT_EQ(installedMarker(pitchline), "2");
        host.reap();
        // Each pass reaps its child and drops the manager before the next pass wipes the folder
        // and starts another child.
        manager.reset();
    }
}

using PluginRemoval = PluginManagerFixture;

// Removal forgets the receipt in memory and on disk and bumps revision once, whether the files
// were trashed, already gone or one was refused; a refusal shows as a Failed phase naming that
// file.
TEST_F(PluginRemoval, MovesFilesToTheTrashAndForgetsTheReceipt) {
    struct Case {
        const char* name;
        bool filesPresent;
        QStringList refused;
        PluginWorkPhase phase;
    };
    const Case cases[] = {
        {"all trashed", true, {}, PluginPhase::Idle{}},
        {"files already gone", false, {}, PluginPhase::Idle{}},
        {"one refused",
         true,
         {"Brimtone Pitchline.clap"},
         PluginPhase::Failed{"Couldn’t move Brimtone Pitchline.clap to the Trash."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder.path()).removeRecursively();
        desktop->trashed.clear();
        desktop->refuse = c.refused;
        if (c.filesPresent) putInstalled(pitchline, "1");
        putReceipt("pitchline", "1", 1);
        make();
        manager->remove(pitchline);
        EXPECT_EQ(manager->phase(pitchline), c.phase);
        EXPECT_FALSE(manager->receipt("pitchline"));
        EXPECT_TRUE(PluginReceipts::load(support()).empty());
        // With files present, two placements less one refused gives one trashed path; FakeDesktop
        // records nothing for a refused name.
        EXPECT_EQ(desktop->trashed.size(), c.filesPresent ? 2 - c.refused.size() : 0);
        EXPECT_EQ(manager->revision(), 1);
    }
}

// remove() is ignored while the held install still runs: the files stay and nothing is trashed.
TEST_F(PluginRemoval, NothingHappensWhileAJobRuns) {
    putInstalled(pitchline, "1");
    downloads->hold = true;
    serveFeed({{"pitchline", "2", 2}});
    make();
    manager->install(pitchline, false);
    manager->remove(pitchline);
    EXPECT_TRUE(manager->isInstalled(pitchline));
    EXPECT_TRUE(desktop->trashed.isEmpty());
}

// With nothing on disk, reveal shows nothing; with the CLAP folder gone, only the VST3 path that
// exists is revealed.
TEST_F(PluginRemoval, RevealShowsThePresentFiles) {
    make();
    manager->revealInFolder(pitchline);
    EXPECT_TRUE(desktop->revealed.isEmpty());
    putInstalled(pitchline, "1");
    QDir(home() + "/.clap").removeRecursively();
    manager->revealInFolder(pitchline);
    ASSERT_EQ(desktop->revealed.size(), 1);
    EXPECT_EQ(desktop->revealed[0], QStringList{home() + "/.vst3/Brimtone Pitchline.vst3"});
}

// HOME and XDG_DATA_HOME point at the private home only while the manager is built and removes,
// then are restored, or unset where they had no value; the real desktop trash must put each bundle
// under Trash/files and a .trashinfo under Trash/info.
TEST_F(PluginRemoval, TheFreedesktopTrashUnderAPrivateHome) {
    // The Trash of a temporary XDG home: the files land there with their
    // restore information.
    QByteArray oldHome = qgetenv("HOME"), oldData = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", home().toUtf8());
    qputenv("XDG_DATA_HOME", (home() + "/.local/share").toUtf8());
    putInstalled(pitchline, "1");
    PluginEnvironment env = environment();
    env.desktop = std::make_shared<SystemPluginDesktop>();
    manager = std::make_unique<PluginManager>(env);
    manager->remove(pitchline);
    qputenv("HOME", oldHome);
    if (oldData.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", oldData);

    EXPECT_EQ(manager->phase(pitchline), PluginWorkPhase(PluginPhase::Idle{}));
    EXPECT_FALSE(manager->isInstalled(pitchline));
    QString trash = home() + "/.local/share/Trash";
    EXPECT_TRUE(QFileInfo::exists(trash + "/files/Brimtone Pitchline.vst3/marker"));
    EXPECT_TRUE(QFileInfo::exists(trash + "/info/Brimtone Pitchline.vst3.trashinfo"));
    EXPECT_TRUE(QFileInfo::exists(trash + "/files/Brimtone Pitchline.clap"));
}

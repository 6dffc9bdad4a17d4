/*
 * Drives the Updater through a scripted engine. Its fake update framework records answers, checks
 * and start state, its scheduler advances time by hand, and its driver plays the framework's
 * callbacks. Each test builds a fresh Engine, calls make() with optional framework set-up, then
 * feeds callbacks and reads the published phase, the defaults and the record. The timings fixed
 * here are: automatic checks begin 2 s after start, failures stay for 6 s, up-to-date clears after
 * 4 s, and an install answer follows a restart by 700 ms.
 */
#include "Brimtone/Updates/Updater.hpp"

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "Brimtone/Updates/UpdateDefaults.hpp"
#include "Brimtone/Updates/EngineFixture.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace brimtone;
using namespace std::chrono_literals;
using Phase = Updater::Phase;
using Kind = Phase::Kind;
using test::Engine;
using test::FakeUpdateFramework;
using test::informationOnly;
using test::installable;

// At creation the background-download choice is written once. It comes from the framework's own
// setting when that is a Boolean or the text "false", and is true otherwise. It never overwrites a
// value already stored, whatever that value's type. The framework's own automatic downloading is
// switched off and the channel word is written. Creation neither runs the channel hook nor starts
// a check.
TEST(Updater, CreationStoresTheChannelAndTheDownloadChoiceAndStartsTheFramework) {
    struct Case {
        const char* name;
        QVariant stored;
        QVariant frameworksOwn;
        QVariant expected;
    };
    const Case cases[] = {
        {"nothing anywhere", QVariant(), QVariant(), true},
        {"framework's own false", QVariant(), false, false},
        {"framework's own not a Boolean", QVariant(), QStringLiteral("no"), true},
        {"framework's own read back from the settings file", QVariant(), QStringLiteral("false"), false},
        {"existing value of another type left alone", QStringLiteral("maybe"), false, QStringLiteral("maybe")},
    };
    for (const Case& c : cases) {
        Engine e;
        if (c.stored.isValid()) e.defaults.setValue(Updater::downloadsInBackgroundKey, c.stored);
        e.make([&](FakeUpdateFramework& f) { f.ownAutomaticUpdate = c.frameworksOwn; });
        EXPECT_EQ(e.defaults.value(Updater::downloadsInBackgroundKey), c.expected) << c.name;
        EXPECT_EQ(e.defaults.text(ReleaseChannels::defaultsKey), QStringLiteral("beta")) << c.name;
        EXPECT_FALSE(e.record.automaticallyDownloads) << c.name;
        EXPECT_TRUE(e.record.started) << c.name;
        EXPECT_EQ(e.channelHooks, 0) << c.name;
        EXPECT_EQ(e.record.backgroundChecks, 0) << c.name;
    }
}

// A start error is logged once with its message. The first background check lands at exactly 2000
// ms, and only because this framework allows checks. The second engine, left at its defaults,
// shows that nothing is checked or logged without that.
TEST(Updater, StartFailureIsLoggedOnceAndAutomaticChecksBeginAfterTwoSeconds) {
    Engine e;
    e.make([](FakeUpdateFramework& f) {
        f.startError = QStringLiteral("no feed");
        f.checks = true;
    });
    EXPECT_EQ(e.logged, std::vector<QString>{QStringLiteral("Brimtone: the updater didn't start: no feed")});
    e.scheduler.advance(1999ms);
    EXPECT_EQ(e.record.backgroundChecks, 0);
    e.scheduler.advance(1ms);
    EXPECT_EQ(e.record.backgroundChecks, 1);

    Engine quiet;
    quiet.make();
    quiet.scheduler.advance(10s);
    EXPECT_EQ(quiet.record.backgroundChecks, 0);
    EXPECT_TRUE(quiet.logged.empty());
}

// The flag is copied through the event loop. It reads false until pending events run, and a later
// change from the framework also needs processEvents() before it shows.
TEST(Updater, CanCheckFlagIsCopiedOnTheMainThread) {
    Engine e;
    e.make();
    EXPECT_FALSE(e.updater->canCheckForUpdates());
    QCoreApplication::processEvents();
    EXPECT_TRUE(e.updater->canCheckForUpdates());
    e.framework->setCanCheck(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(e.updater->canCheckForUpdates());
}

// A found update chooses its phase by stage first. Downloaded goes to preparing and answers
// install; installing goes to ready without an answer. For an update not yet downloaded, the flag
// in UpdateState marks a user's check, and that downloads at once. A background find downloads
// only when background downloads are on, and otherwise stays available. The information-only case
// is available and gets no answer.
TEST(Updater, FoundUpdateProceedsByStageAndChoice) {
    struct Case {
        const char* name;
        UpdateItem item;
        UpdateState state;
        bool downloadsInBackground;
        Kind phase;
        std::vector<UpdateChoice> answers;
    };
    const Case cases[] = {
        {"information only",
         informationOnly(QUrl("https://brimtone.invalid/1.5")),
         {UpdateStage::notDownloaded, true},
         true,
         Kind::available,
         {}},
        {"downloaded earlier",
         installable(),
         {UpdateStage::downloaded, false},
         false,
         Kind::preparing,
         {UpdateChoice::install}},
        {"installing", installable(), {UpdateStage::installing, false}, false, Kind::ready, {}},
        {"user's check",
         installable(),
         {UpdateStage::notDownloaded, true},
         false,
         Kind::downloading,
         {UpdateChoice::install}},
        {"background, downloads on",
         installable(),
         {UpdateStage::notDownloaded, false},
         true,
         Kind::downloading,
         {UpdateChoice::install}},
        {"background, downloads off", installable(), {UpdateStage::notDownloaded, false}, false, Kind::available, {}},
    };
    for (const Case& c : cases) {
        Engine e;
        e.make();
        // Set after make(), so the creation-time default does not decide the case.
        e.updater->setAutomaticallyDownloads(c.downloadsInBackground);
        e.driver().updateFound(c.item, c.state, e.framework->reply());
        EXPECT_EQ(e.phase().kind, c.phase) << c.name;
        ASSERT_TRUE(e.phase().release()) << c.name;
        EXPECT_EQ(e.phase().release()->version, QStringLiteral("1.5")) << c.name;
        EXPECT_EQ(e.record.answers, c.answers) << c.name;
    }
}

// Each 1000-byte piece is a tenth of a percent, so a half-percent step falls on every fifth piece.
// That gives 200 steps over the million bytes, and the count includes one more publication on top.
// Data that arrives before the expected length is known publishes nothing. Bytes past the
// announced total are clamped and not published.
TEST(Updater, ProgressIsRepublishedInHalfPercentSteps) {
    Engine e;
    e.make();
    e.driver().updateFound(installable(), {UpdateStage::notDownloaded, true}, e.framework->reply());
    e.driver().downloadStarted();
    QSignalSpy published(e.updater.get(), &Updater::phaseChanged);

    e.driver().dataReceived(5000);  // before the length: nothing
    EXPECT_EQ(published.count(), 0);
    e.driver().downloadStarted();
    e.driver().expectedContentLength(1'000'000);
    for (int piece = 0; piece < 1000; ++piece) e.driver().dataReceived(1000);
    EXPECT_EQ(published.count(), 201);
    EXPECT_EQ(e.phase().received, 1'000'000u);
    EXPECT_EQ(e.phase().total, 1'000'000u);

    e.driver().dataReceived(5000);  // more than announced
    EXPECT_EQ(e.phase().received, 1'000'000u);
    EXPECT_EQ(published.count(), 201);
}

TEST(Updater, FailuresByPhase) {
    const QString didntDownload = QStringLiteral("The update didn’t download");
    const QString didntInstall = QStringLiteral("The update didn’t install");
    const QString couldntCheck = QStringLiteral("Couldn’t check for updates");
    const QString later = QStringLiteral("Brimtone tries again later.");
    const QString byHand = QStringLiteral("Choose Check for Updates to try again.");
    struct Case {
        const char* name;
        std::function<void(Engine&)> reach;
        bool userAsked;
        std::optional<Phase> shown;  // none: unchanged
        bool automaticChecks = true;
    };
    auto reachDownloading = [](Engine& e) {
        e.driver().updateFound(installable(), {UpdateStage::notDownloaded, true}, e.framework->reply());
    };
    auto reachReady = [](Engine& e) {
        e.driver().updateFound(installable(), {UpdateStage::installing, false}, e.framework->reply());
    };
    // The error reply is acknowledged in every case. The title follows the phase: downloading and
    // preparing say the update didn't download, ready and installing say it didn't install, and
    // checking says the check failed. The second line says Brimtone tries again later while
    // automatic checks are on, and points to Check for Updates when they are off. If the user
    // asked before checking was shown, the framework's message becomes the second line. When the
    // user did not ask, idle and available are left unchanged.
    const Case cases[] = {
        {"downloading", reachDownloading, false, Phase::failed(didntDownload, later)},
        {"preparing",
         [&](Engine& e) {
             reachDownloading(e);
             e.driver().extractionStarted();
         },
         false, Phase::failed(didntDownload, later)},
        {"checking", [](Engine& e) { e.driver().userInitiatedCheckStarted(); }, true,
         Phase::failed(couldntCheck, QStringLiteral("Check your connection and try again."))},
        {"asked, before checking was shown", [](Engine& e) { e.updater->checkForUpdates(); }, true,
         Phase::failed(couldntCheck, QStringLiteral("the feed is broken"))},
        {"idle, not asked", [](Engine&) {}, false, std::nullopt},
        {"available, not asked",
         [](Engine& e) {
             e.updater->setAutomaticallyDownloads(false);
             e.driver().updateFound(installable(), {UpdateStage::notDownloaded, false}, e.framework->reply());
         },
         false, std::nullopt},
        {"downloading, automatic checks off", reachDownloading, false, Phase::failed(didntDownload, byHand), false},
        {"ready: a failed installation", reachReady, false, Phase::failed(didntInstall, later)},
        {"ready, automatic checks off", reachReady, false, Phase::failed(didntInstall, byHand), false},
        {"installing",
         [&](Engine& e) {
             reachReady(e);
             e.driver().installing();
         },
         false, Phase::failed(didntInstall, later)},
    };
    for (const Case& c : cases) {
        Engine e;
        e.make();
        e.updater->setAutomaticallyChecks(c.automaticChecks);
        c.reach(e);
        const Phase before = e.phase();
        bool acknowledged = false;
        e.driver().updaterError(QStringLiteral("the feed is broken"), [&] { acknowledged = true; });
        EXPECT_TRUE(acknowledged) << c.name;
        // value_or(before) reads "none" as "the phase from just before the error".
        EXPECT_EQ(e.phase(), c.shown.value_or(before)) << c.name;
        // Shown for 6 s, then idle.
        e.scheduler.advance(5999ms);
        EXPECT_EQ(e.phase(), c.shown.value_or(before)) << c.name;
        e.scheduler.advance(1ms);
        // Only a shown failure has a six-second timer back to idle.
        if (c.shown) {
            EXPECT_EQ(e.phase(), Phase::idle()) << c.name;
        }
        // userAsked is false afterwards: a not-found result shows nothing.
        e.driver().updateNotFound({}, {});
        // Because the error cleared the user's question, a later not-found shows no up-to-date.
        EXPECT_NE(e.phase().kind, Kind::upToDate) << c.name;
    }
}

// Up-to-date follows only a user's check; a background not-found stays idle. Dismissing the cycle
// does not cut the four-second display short, and both not-found replies are acknowledged. In the
// second half, reaching available 3 s into the clear cancels it, so the phase is still available 8
// s later.
TEST(Updater, UpToDateIsShownOnlyForTheUsersCheckAndClearsAfterFourSeconds) {
    Engine e;
    e.make();
    int acknowledged = 0;
    e.driver().updateNotFound({}, [&] { ++acknowledged; });
    EXPECT_EQ(e.phase(), Phase::idle()) << "a background check that finds nothing changes nothing";

    e.driver().userInitiatedCheckStarted();
    EXPECT_EQ(e.phase(), Phase::checking());
    e.driver().updateNotFound({}, [&] { ++acknowledged; });
    EXPECT_EQ(e.phase(), Phase::upToDate());
    e.driver().dismissUpdateCycle();
    EXPECT_EQ(e.phase(), Phase::upToDate()) << "dismissing keeps up-to-date until its clear";
    e.scheduler.advance(4s);
    EXPECT_EQ(e.phase(), Phase::idle());
    EXPECT_EQ(acknowledged, 2);

    // A new phase within the 4 s cancels the clear.
    e.driver().userInitiatedCheckStarted();
    e.driver().updateNotFound({}, {});
    e.scheduler.advance(3s);
    e.updater->setAutomaticallyDownloads(false);
    e.driver().updateFound(installable(), {UpdateStage::notDownloaded, false}, e.framework->reply());
    e.scheduler.advance(5s);
    EXPECT_EQ(e.phase().kind, Kind::available);
}

// An information-only find does not answer the user's check. After it is dismissed, a later
// not-found still reports up-to-date because the question stays open.
TEST(Updater, InformationOnlyUpdateLeavesTheUsersQuestionOpen) {
    Engine e;
    e.make();
    e.updater->checkForUpdates();
    EXPECT_EQ(e.record.userChecks, 1);
    e.driver().updateFound(informationOnly(std::nullopt), {UpdateStage::notDownloaded, true}, e.framework->reply());
    e.driver().dismissUpdateCycle();
    e.driver().updateNotFound({}, {});  // a later background check
    EXPECT_EQ(e.phase(), Phase::upToDate());
}

// Only https information links are opened. With no link, or with http, file or any other scheme,
// the build's download page opens instead. Either way the framework is answered dismiss, and
// ending the cycle returns to idle.
TEST(Updater, DownloadOpensOnlySecureInformationLinks) {
    BuildInfo info = BuildInfo::current();
    info.downloadPage = QStringLiteral("https://brimtone.invalid/download");
    BuildInfo::Replacement replacement(info);
    struct Case {
        const char* name;
        std::optional<QUrl> link;
        QUrl opened;
    };
    const Case cases[] = {
        {"https link", QUrl("https://brimtone.invalid/1.5"), QUrl("https://brimtone.invalid/1.5")},
        {"no link", std::nullopt, QUrl("https://brimtone.invalid/download")},
        {"plain http elsewhere", QUrl("http://brimtone.invalid/1.5"), QUrl("https://brimtone.invalid/download")},
        {"a local file", QUrl("file:///usr/bin/xterm"), QUrl("https://brimtone.invalid/download")},
        {"another scheme", QUrl("brimtone-helper:run"), QUrl("https://brimtone.invalid/download")},
    };
    for (const Case& c : cases) {
        Engine e;
        e.make();
        e.driver().updateFound(informationOnly(c.link), {UpdateStage::notDownloaded, false}, e.framework->reply());
        e.updater->download();
        EXPECT_EQ(e.opened, std::vector<QUrl>{c.opened}) << c.name;
        EXPECT_EQ(e.record.answers, std::vector<UpdateChoice>{UpdateChoice::dismiss}) << c.name;
        e.driver().dismissUpdateCycle();
        EXPECT_EQ(e.phase(), Phase::idle()) << c.name;
    }
}

// In idle, download and restart do nothing. readyToInstall with no reply still gives ready but
// leaves nothing to restart into, so restart is ignored. With a reply, restart moves to installing
// at once and closes the notes, and the second install answer is sent only after 700 ms.
TEST(Updater, DownloadAndRestartOnlyWhenTheyCan) {
    Engine e;
    e.make();
    e.updater->download();
    e.updater->restartToUpdate();
    EXPECT_TRUE(e.record.answers.empty());
    EXPECT_EQ(e.phase(), Phase::idle());

    e.driver().updateFound(installable(), {UpdateStage::notDownloaded, false}, e.framework->reply());
    e.updater->download();
    EXPECT_EQ(e.phase().kind, Kind::downloading);
    EXPECT_EQ(e.record.answers, std::vector<UpdateChoice>{UpdateChoice::install});

    // Ready without a pending reply: nothing to restart into.
    e.driver().extractionStarted();
    e.driver().readyToInstall(nullptr);
    EXPECT_EQ(e.phase().kind, Kind::ready);
    EXPECT_FALSE(e.updater->canRestartToUpdate());
    e.updater->restartToUpdate();
    EXPECT_EQ(e.phase().kind, Kind::ready);

    e.driver().readyToInstall(e.framework->reply());
    e.updater->showWhatsNew();
    ASSERT_TRUE(e.updater->whatsNew());
    EXPECT_TRUE(e.updater->canRestartToUpdate());
    e.updater->restartToUpdate();
    EXPECT_EQ(e.phase().kind, Kind::installing);
    EXPECT_FALSE(e.updater->whatsNew());
    e.scheduler.advance(699ms);
    EXPECT_EQ(e.record.answers.size(), 1u);
    e.scheduler.advance(1ms);
    EXPECT_EQ(e.record.answers, (std::vector<UpdateChoice>{UpdateChoice::install, UpdateChoice::install}));
}

TEST(Updater, WhatsNewForOfferedReleasesAndAfterAnUpdate) {
    Engine e;
    // With -1 stored as the previous launched build, after-update notes become available later in
    // this test.
    e.defaults.setValue(WhatsNew::lastLaunchedBuildKey, QStringLiteral("-1"));
    e.make();
    e.updater->setAutomaticallyDownloads(false);

    // Empty notes: nothing shown, nothing written.
    e.driver().updateFound(installable("1.5", ""), {UpdateStage::notDownloaded, false}, e.framework->reply());
    // Empty notes for an offered release show nothing and mark no version as seen.
    e.updater->showWhatsNew();
    EXPECT_FALSE(e.updater->whatsNew());
    EXPECT_FALSE(e.defaults.text(WhatsNew::seenVersionKey));

    // After-update notes wait while offered notes are open, then show once.
    e.driver().updateFound(installable("1.6"), {UpdateStage::notDownloaded, false}, e.framework->reply());
    // In the available phase, checkForUpdates opens the offered notes instead of checking, and
    // marks 1.6 as seen.
    e.updater->checkForUpdates();  // in available: opens the notes
    ASSERT_TRUE(e.updater->whatsNew());
    EXPECT_EQ(e.updater->whatsNew()->moment, WhatsNew::Moment::available);
    EXPECT_EQ(e.defaults.text(WhatsNew::seenVersionKey), QStringLiteral("1.6"));
    // After-update notes do not replace offered notes that are already open.
    e.updater->showWhatsNewAfterUpdate();
    EXPECT_EQ(e.updater->whatsNew()->moment, WhatsNew::Moment::available);

    // Idle closes the offered-update panel...
    e.driver().dismissUpdateCycle();
    EXPECT_FALSE(e.updater->whatsNew());
    e.updater->showWhatsNewAfterUpdate();
    ASSERT_TRUE(e.updater->whatsNew());
    EXPECT_EQ(e.updater->whatsNew()->moment, WhatsNew::Moment::afterUpdate);
    // Showing after-update notes records this build's short version as seen.
    EXPECT_EQ(e.defaults.text(WhatsNew::seenVersionKey), BuildInfo::current().shortVersion());
    // ...but leaves after-update notes open.
    e.driver().userInitiatedCheckStarted();
    // Ending the cycle closes only offered-release notes. After-update notes stay until they are
    // cleared, and they are shown only once.
    e.driver().dismissUpdateCycle();
    EXPECT_TRUE(e.updater->whatsNew());
    e.updater->clearWhatsNew();
    e.updater->showWhatsNewAfterUpdate();
    EXPECT_FALSE(e.updater->whatsNew()) << "shown once";
}

// The feed is the base address joined with "/appcast/linux/", the channel word and ".xml", with no
// slash folding, so a base ending in "/" gives ".../appcast" after a double slash. Setting the
// same channel only rewrites the stored word. A real change emits channelChanged, runs the channel
// hook and switches the feed. It starts a background check only if the framework can check at that
// moment.
TEST(Updater, ChannelChangesSwitchFeedsOnlyOnAChange) {
    BuildInfo info = BuildInfo::current();
    info.updateBaseAddress = QStringLiteral("https://updates.brimtone.invalid/");
    info.releaseChannel = QStringLiteral("dev");
    BuildInfo::Replacement replacement(info);

    Engine e;
    e.make();
    EXPECT_EQ(e.updater->channel(), ReleaseChannel::dev);
    EXPECT_EQ(e.defaults.text(ReleaseChannels::defaultsKey), QStringLiteral("dev"));
    EXPECT_EQ(e.framework->feed(), QStringLiteral("https://updates.brimtone.invalid//appcast/linux/dev.xml"));

    QSignalSpy changed(e.updater.get(), &Updater::channelChanged);
    e.defaults.remove(ReleaseChannels::defaultsKey);
    e.updater->setChannel(ReleaseChannel::dev);
    EXPECT_EQ(e.defaults.text(ReleaseChannels::defaultsKey), QStringLiteral("dev")) << "written again";
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(e.record.backgroundChecks, 0);
    EXPECT_EQ(e.channelHooks, 0);

    e.framework->canCheck = false;
    e.updater->setChannel(ReleaseChannel::beta);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(e.record.backgroundChecks, 0) << "the framework is busy";
    EXPECT_EQ(e.channelHooks, 1);
    EXPECT_EQ(e.framework->feed(), QStringLiteral("https://updates.brimtone.invalid//appcast/linux/beta.xml"));

    e.framework->canCheck = true;
    e.updater->setChannel(ReleaseChannel::dev);
    EXPECT_EQ(e.record.backgroundChecks, 1);
    EXPECT_EQ(e.channelHooks, 2);
}

TEST(Updater, FilesLeftByAnEarlierRestart) {
    QTemporaryDir dir;
    const QString kept = dir.filePath(QStringLiteral("kept.wav"));
    // Opening for writing creates the file; deleted.wav is never created.
    QFile(kept).open(QIODevice::WriteOnly);
    MemoryDefaults defaults;
    defaults.setValue(Updater::legacyReopenKey, QStringList{dir.filePath(QStringLiteral("deleted.wav")), kept});
    // Only stored paths that still exist come back, as local-file URLs. The key is removed, so a
    // second call returns nothing.
    EXPECT_EQ(Updater::takeFilesFromLegacyRestart(defaults), QList<QUrl>{QUrl::fromLocalFile(kept)});
    EXPECT_FALSE(defaults.value(Updater::legacyReopenKey).isValid());
    EXPECT_TRUE(Updater::takeFilesFromLegacyRestart(defaults).isEmpty());
}

/*
 * Tests the update card, which turns each update phase into an icon, title, detail, progress,
 * notes flag and action, and the update bar widget that shows that card over a fake engine. Table
 * tests call Card::from with a running version of "1.4" and compare whole cards;
 * ProgressLine::fillWidth is checked for clamping and a minimum width. The UpdateBarTest fixture
 * makes motion instant, builds the engine with automatic downloads off and creates the bar over
 * the updater and a restart list that records its calls. Each bar test then drives the engine
 * through phases and checks the bar's texts, buttons, visibility and layout, keeping screenshots
 * along the way. One test turns animation back on to check fades that overlap.
 */
#include "Brimtone/Views/Updates/UpdateCard.hpp"

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Design/Motion.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Platform/MotionSetting.hpp"
#include "Brimtone/Support/Printers.hpp"
#include "Brimtone/Support/Screenshots.hpp"
#include "Brimtone/Updates/EngineFixture.hpp"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace brimtone;
using Phase = UpdatePhase;
using Card = UpdateCard;
using Icon = UpdateCard::Icon;
using test::Engine;
using test::FakeRestartList;

namespace {

// Every release is version 1.5. withNotes adds one change entry, and info is the link that makes a
// release information-only.
UpdateRelease release(bool withNotes, std::optional<QUrl> info = std::nullopt) {
    ReleaseNotes notes;
    if (withNotes) notes.changes.push_back({0, QStringLiteral("sparkles"), std::nullopt, QStringLiteral("Thing")});
    return {QStringLiteral("1.5"), notes, std::move(info)};
}

// Icons with no symbol name or colour, shared by the expected cards.
const Icon app{Icon::Kind::app, {}, {}};
const Icon spinner{Icon::Kind::spinner, {}, {}};

}  // namespace

TEST(UpdateCard, OneCardPerPhase) {
    struct Case {
        const char* name;
        Phase phase;
        // No card means the phase shows nothing, as for idle.
        std::optional<Card> card;
    };
    // The boolean field follows whether the release has notes. A release with only an information
    // link gets Learn More instead of Update. Downloading with a total of 0 shows progress 0 and
    // "Starting…", preparing shows full progress, and up to date names the running version passed
    // to from.
    const Case cases[] = {
        {"idle", Phase::idle(), std::nullopt},
        {"failed", Phase::failed("Couldn’t check for updates", "Check your connection and try again."),
         Card{{Icon::Kind::symbol, "exclamationmark.triangle.fill", Brand::caution()},
              "Couldn’t check for updates",
              QStringLiteral("Check your connection and try again."),
              std::nullopt,
              false,
              std::nullopt}},
        {"available with notes", Phase::available(release(true)),
         Card{app, "Brimtone 1.5", QStringLiteral("A new version is available"), std::nullopt, true,
              Card::Action::update}},
        {"available, information only, no notes",
         Phase::available(release(false, QUrl("https://brimtone.invalid/1.5"))),
         Card{app, "Brimtone 1.5", QStringLiteral("A new version is available"), std::nullopt, false,
              Card::Action::learnMore}},
        {"downloading, size unknown", Phase::downloading(release(true), 0, 0),
         Card{app, "Downloading 1.5", QStringLiteral("Starting…"), 0.0, false, std::nullopt}},
        {"preparing", Phase::preparing(release(true)),
         Card{app, "Downloading 1.5", QStringLiteral("Almost ready…"), 1.0, false, std::nullopt}},
        {"ready with notes", Phase::ready(release(true)),
         Card{app, "Brimtone 1.5", QStringLiteral("Ready to install"), std::nullopt, true, Card::Action::restart}},
        {"ready without notes", Phase::ready(release(false)),
         Card{app, "Brimtone 1.5", QStringLiteral("Ready to install"), std::nullopt, false, Card::Action::restart}},
        {"installing", Phase::installing(release(true)),
         Card{spinner, "Installing 1.5…", QStringLiteral("Brimtone will reopen"), std::nullopt, false, std::nullopt}},
        {"checking", Phase::checking(),
         Card{spinner, "Checking for updates…", std::nullopt, std::nullopt, false, std::nullopt}},
        {"up to date names the running version", Phase::upToDate(),
         Card{{Icon::Kind::symbol, "checkmark.circle.fill", Brand::good()},
              "Brimtone is up to date",
              QStringLiteral("1.4 is the newest version"),
              std::nullopt,
              false,
              std::nullopt}},
    };
    for (const Case& c : cases) EXPECT_EQ(Card::from(c.phase, QStringLiteral("1.4")), c.card) << c.name;

    // 500,000 of 1,000,000 bytes gives progress 0.5; only the " of " in the detail is pinned, not
    // its exact number format.
    const auto downloading = Card::from(Phase::downloading(release(true), 500'000, 1'000'000), "1.4");
    ASSERT_TRUE(downloading && downloading->detail);
    EXPECT_TRUE(downloading->detail->contains(QStringLiteral(" of "))) << downloading->detail->toStdString();
    EXPECT_DOUBLE_EQ(*downloading->progress, 0.5);
}

TEST(UpdateCard, ProgressFillIsClampedAndNeverThinnerThanTheLine) {
    // Each case is width, fraction and expected fill. The fraction is clamped to 0–1, so 1.7 fills
    // all 200 and −0.3 is treated as 0. The fill never goes below 4: 0.01 of 200 would be 2 and is
    // raised to 4.
    const std::tuple<double, double, double> cases[] = {{200, 0.0, 4},   {200, 0.5, 100}, {200, 1.0, 200},
                                                        {200, 1.7, 200}, {200, -0.3, 4},  {200, 0.01, 4}};
    for (const auto& [width, fraction, fill] : cases)
        EXPECT_DOUBLE_EQ(ProgressLine::fillWidth(width, fraction), fill) << fraction;
}

// An update bar on a fake engine that downloads only when asked; `calls`
// records what the restart list was asked to do.
class UpdateBarTest : public ::testing::Test {
protected:
    UpdateBarTest() {
        // Instant motion makes each phase change show at once, with no fade to wait for.
        Motion::setInstant(true);
        e.make();
        // With automatic downloads off, the Update button starts a download only when clicked.
        e.updater->setAutomaticallyDownloads(false);
        bar = std::make_unique<UpdateBar>(*e.updater, files);
    }

    Engine e;
    // calls is declared before files, so it exists when files takes a reference to it. bar is
    // declared last, so it is destroyed before the list and engine it uses.
    std::vector<std::string> calls;
    FakeRestartList files{calls};
    std::unique_ptr<UpdateBar> bar;
};

TEST_F(UpdateBarTest, FollowsTheEngineAndActsThroughIt) {
    bar->resize(260, 60);
    // The bar is hidden while idle.
    EXPECT_TRUE(bar->isHidden()) << "idle takes no room";

    // Without notes a click on the card does nothing; with notes it opens them.
    e.driver().updateFound(test::installable("1.5", ""), {UpdateStage::notDownloaded, false}, e.framework->reply());
    EXPECT_FALSE(bar->isHidden());
    // The empty second argument gives a release without notes, so the notes link stays hidden and
    // a click inside the card opens nothing.
    EXPECT_TRUE(bar->notesLink()->isHidden());
    QTest::mouseClick(bar.get(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(e.updater->whatsNew());
    e.driver().updateFound(test::installable(), {UpdateStage::notDownloaded, false}, e.framework->reply());
    EXPECT_FALSE(bar->notesLink()->isHidden());
    test::keepScreenshot(*bar, QStringLiteral("card-available"));
    QTest::mouseClick(bar.get(), Qt::LeftButton, {}, QPoint(20, 20));
    // With notes, the click asks the updater to show what's new for an offered update; clearing it
    // keeps the later steps free of it.
    ASSERT_TRUE(e.updater->whatsNew());
    EXPECT_EQ(e.updater->whatsNew()->moment, WhatsNew::Moment::available);
    e.updater->clearWhatsNew();

    EXPECT_EQ(bar->actionButton()->text(), QStringLiteral("Update"));
    EXPECT_EQ(bar->actionButton()->toolTip(), QStringLiteral("Download the update"));
    // Because automatic downloads are off, this click is what moves the engine to downloading. It
    // is then told 1,500,000 of 4,000,000 bytes have arrived.
    bar->actionButton()->click();
    EXPECT_EQ(e.phase().kind, UpdatePhase::Kind::downloading);
    e.driver().expectedContentLength(4'000'000);
    e.driver().dataReceived(1'500'000);
    EXPECT_FALSE(bar->isHidden());
    test::keepScreenshot(*bar, QStringLiteral("card-downloading"));

    // Ready without the framework's reply: "Restart" saves nothing.
    e.driver().readyToInstall(nullptr);
    EXPECT_EQ(bar->actionButton()->text(), QStringLiteral("Restart"));
    bar->actionButton()->click();
    // Without the framework's reply the click records no call and the phase stays ready.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(e.phase().kind, UpdatePhase::Kind::ready);

    // With it, the list is written first, then the engine restarts.
    QObject::connect(e.updater.get(), &Updater::phaseChanged, [&] {
        if (e.phase().kind == UpdatePhase::Kind::installing) calls.push_back("restart");
    });
    e.driver().readyToInstall(e.framework->reply());
    test::keepScreenshot(*bar, QStringLiteral("card-ready"));
    bar->actionButton()->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"save", "restart"}));
    test::keepScreenshot(*bar, QStringLiteral("card-installing"));

    // An error while installing titles the card "didn’t install" and hides the button. Once the
    // scheduler passes failureShown, the bar hides again.
    e.driver().updaterError(QStringLiteral("disk full"), [] {});
    EXPECT_EQ(bar->card()->title, QStringLiteral("The update didn’t install"));
    EXPECT_TRUE(bar->actionButton()->isHidden());
    test::keepScreenshot(*bar, QStringLiteral("card-failed"));
    e.scheduler.advance(Updater::failureShown);
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(UpdateBarTest, LearnMoreOpensTheInformationLink) {
    e.driver().updateFound(test::informationOnly(QUrl("https://brimtone.invalid/1.5")),
                           {UpdateStage::notDownloaded, true}, e.framework->reply());
    // An information-only release offers Learn More with no tooltip. Clicking it opens the
    // release's link through the engine instead of downloading.
    EXPECT_EQ(bar->actionButton()->text(), QStringLiteral("Learn More"));
    EXPECT_EQ(bar->actionButton()->toolTip(), QString()) << "the title says it all";
    bar->actionButton()->click();
    EXPECT_EQ(e.opened, std::vector<QUrl>{QUrl("https://brimtone.invalid/1.5")});
}

// At the sidebar's width the offered version is read whole: the button moves
// under the text rather than cutting the title; on a wide card it stays beside.
TEST_F(UpdateBarTest, TitleIsReadWholeAtEveryWidth) {
    bar->resize(212, 60);
    bar->show();
    e.driver().updateFound(test::installable("1.5.10", ""), {UpdateStage::notDownloaded, false}, e.framework->reply());
    struct Case {
        const char* name;
        int width;
        bool below;
    };
    for (const Case& c : {Case{"sidebar", 212, true}, Case{"floating", 236, true}, Case{"wide", 480, false}}) {
        // The bar is sized twice, first to heightForWidth (or the size hint's height when that is
        // not positive), then to the new size hint. Processing events after each lets the layout
        // settle on its final arrangement before it is checked.
        bar->resize(c.width,
                    bar->heightForWidth(c.width) > 0 ? bar->heightForWidth(c.width) : bar->sizeHint().height());
        QCoreApplication::processEvents();
        bar->resize(c.width, bar->sizeHint().height());
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->actionBelow(), c.below) << c.name;
        EXPECT_EQ(bar->titleLabel()->text(), QStringLiteral("Brimtone 1.5.10")) << c.name;
        // A height under two line spacings means the title sits on one line.
        EXPECT_LT(bar->titleLabel()->height(), 2 * bar->titleLabel()->fontMetrics().lineSpacing())
            << c.name << ": one line";
        EXPECT_TRUE(bar->rect().contains(bar->actionButton()->geometry())) << c.name;
        test::keepScreenshot(*bar, QStringLiteral("card-available-%1").arg(c.width));
    }
    EXPECT_NE(bar->actionButton()->palette().color(QPalette::Button), Theme::darkPalette().color(QPalette::Button))
        << "Update is the prominent, accent-filled button";

    // A failure has no button; its title wraps at the sidebar's width rather than being cut.
    bar->actionButton()->click();
    e.driver().updaterError(QStringLiteral("disk full"), [] {});
    ASSERT_EQ(bar->card()->title, QStringLiteral("The update didn’t download"));
    bar->resize(212, bar->heightForWidth(212));
    QCoreApplication::processEvents();
    QLabel* title = bar->titleLabel();
    EXPECT_EQ(title->text(), bar->card()->title);
    // A height at least heightForWidth means no wrapped line of the title is cut off.
    EXPECT_GE(title->height(), title->heightForWidth(title->width())) << "every line of the title shows";
    EXPECT_TRUE(bar->rect().contains(title->geometry())) << "inside the card";
    test::keepScreenshot(*bar, QStringLiteral("card-failed-212"));
}

// A check that finds an update and downloads it at once changes the card's
// phase twice within one fade of its content: the second fade replaces the
// effects of the first, whose animation runs on to its end.
TEST_F(UpdateBarTest, PhasesThatFollowWithinOneFadeReplaceItCleanly) {
    struct Animated {
        // Real fades are turned on for this test only. The destructor makes motion instant again
        // even when an ASSERT ends the test early.
        Animated() {
            Motion::setInstant(false);
            MotionSetting::shared().setReduceMotion(false);
        }
        ~Animated() { Motion::setInstant(true); }
    } animated;
    bar->resize(260, 60);
    e.driver().userInitiatedCheckStarted();
    // Starting a check shows the checking card; the wait covers its fade-in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 5000));
    // The last flag makes the offered update download at once, so the phase goes past available to
    // downloading while the content is still fading.
    e.driver().updateFound(test::installable("1.5", ""), {UpdateStage::notDownloaded, true}, e.framework->reply());
    ASSERT_EQ(e.phase().kind, UpdatePhase::Kind::downloading);
    ASSERT_TRUE(bar->titleLabel()->graphicsEffect()) << "the new phase fades in";
    // Ready arrives within that same fade, starting a second fade over the first.
    e.driver().readyToInstall(e.framework->reply());
    ASSERT_EQ(bar->card()->title, QStringLiteral("Brimtone 1.5"));

    // Both fades run to their ends; the content is then drawn directly again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->titleLabel()->graphicsEffect(); }, 10000));
    EXPECT_EQ(bar->titleLabel()->text(), QStringLiteral("Brimtone 1.5"));
}

// The toolbar, the start-up steps and what floats over the window: the crash
// prompt above the notice banner, the update bar that stands in for the
// sidebar's own while the sidebar is hidden.

#include "Brimtone/Design/Motion.hpp"
#include "Brimtone/Views/Main/DetailPages.hpp"
#include "Brimtone/Views/Main/MainWindowFixture.hpp"
#include "Brimtone/Updates/EngineFixture.hpp"
#include "Brimtone/Platform/MotionSetting.hpp"
#include "Brimtone/Views/Main/Notices.hpp"
#include "Brimtone/Views/Main/Sidebar.hpp"
#include "Brimtone/Views/Main/TrackViews.hpp"
#include "Brimtone/Views/Main/WindowToolbar.hpp"
#include "Brimtone/Views/Updates/UpdateCard.hpp"
#include "Brimtone/Views/Updates/WhatsNewPanel.hpp"

#include <QApplication>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTest>
#include <QLineEdit>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVariantAnimation>

namespace brimtone::test {

namespace {
// Returns the first action in the button's menu with this exact text, or nullptr; the button must
// have a menu, as menu() is dereferenced.
QAction* menuItem(QToolButton* button, const QString& text) {
    for (QAction* action : button->menu()->actions())
        if (action->text() == text) return action;
    return nullptr;
}
}  // namespace

TEST_F(MainWindowTest, ToolbarEnablementFollowsTheList) {
    // broken.wav is scripted to fail as not audio, so it is listed as failed and has no readings.
    fake.script("broken.wav", DecodeError::notAudio);
    WindowToolbar& bar = *window().toolbar();
    struct Expected {
        bool picker, add, tag, exporting, feedback;
    };
    // The picker counts as enabled only when both the detail and the table buttons are.
    const auto look = [&] {
        return Expected{bar.detailButton()->isEnabled() && bar.tableButton()->isEnabled(),
                        bar.addFilesButton()->isEnabled(), bar.tagButton()->isEnabled(),
                        bar.exportButton()->isEnabled(), bar.feedbackButton()->isEnabled()};
    };
    // Compared field by field, as Expected has no operator==.
    const auto same = [](const Expected& a, const Expected& b) {
        return a.picker == b.picker && a.add == b.add && a.tag == b.tag && a.exporting == b.exporting &&
               a.feedback == b.feedback;
    };
    struct Case {
        const char* name;
        std::function<void()> step;
        Expected expected;
    };
    // The cases run in order on one list, each building on the one before: after the third,
    // broken.wav and good.wav are both listed.
    const Case cases[] = {
        {"empty list", [] {}, {false, true, false, false, true}},
        {"only a failed file", [&] { addFiles({"broken.wav"}); }, {true, true, false, false, true}},
        {"one file with readings", [&] { addFiles({"good.wav"}); }, {true, true, true, true, true}},
        {"list cleared",
         [&] {
             // Removes both listed tracks in one step named Clear List, leaving the list empty.
             model->remove(ids({list().tracks()[0].get(), list().tracks()[1].get()}), QStringLiteral("Clear List"));
         },
         {false, true, false, false, true}},
    };
    for (const Case& c : cases) {
        c.step();
        EXPECT_TRUE(same(look(), c.expected)) << c.name;
    }
    // The tooltips spell out the shortcuts of each way in.
    EXPECT_EQ(bar.addFilesButton()->toolTip(), QStringLiteral("Add files (Ctrl+O) or a folder (Ctrl+Shift+O)"));
    EXPECT_EQ(
        bar.exportButton()->toolTip(),
        QStringLiteral("Export: CSV straight to Downloads (Ctrl+Alt+E), CSV… (Ctrl+E) or a PDF report (Ctrl+Shift+E)"));
}

// The Add Files button's menu arrow stands nearer its own button than the
// next one: the gap after it is wider than the toolbar's gaps between buttons.
TEST_F(MainWindowTest, TheAddFilesArrowStaysWithItsButton) {
    MainContent& w = window();
    w.show();
    QCoreApplication::processEvents();
    const auto* add = w.findChild<QToolButton*>(QStringLiteral("addFiles"));
    const auto* tag = w.findChild<QToolButton*>(QStringLiteral("tagFilenames"));
    const auto* exporting = w.findChild<QToolButton*>(QStringLiteral("export"));
    ASSERT_TRUE(add && tag && exporting);
    // QRect::right() is left + width - 1, so both gaps count one more than the free pixels;
    // example: Add right 100 and Tag left 120 gives 20.
    const int afterArrow = tag->geometry().left() - add->geometry().right();
    const int betweenButtons = exporting->geometry().left() - tag->geometry().right();
    // The gap after Add Files must be at least the gap between other buttons plus the width of the
    // menu indicator.
    EXPECT_GE(afterArrow, betweenButtons + add->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, add));
}

TEST_F(MainWindowTest, ToolbarActionsGoThroughTheRootModel) {
    std::vector<std::size_t> reports;
    // The hook swaps the report exporter for one that records how many tracks each report gets.
    addParts = [&](AppModel::Parts& parts) {
        parts.services.exportReport = [&](const std::vector<Track*>& tracks, const DeliverySpec&) {
            reports.push_back(tracks.size());
        };
    };
    // The model is rebuilt so it is made with the hook's parts.
    model.reset();
    makeModel();
    const auto tracks = addFiles({"a.wav", "b.wav"});
    MainContent& w = window();
    WindowToolbar& bar = *w.toolbar();

    // The picker follows the mode, whoever sets it, and sets it when pressed.
    model->setMode(ViewMode::detail);
    EXPECT_TRUE(bar.detailButton()->isChecked());
    bar.tableButton()->click();
    EXPECT_EQ(model->mode(), ViewMode::table);
    model->setMode(ViewMode::detail);
    EXPECT_TRUE(bar.detailButton()->isChecked());
    EXPECT_FALSE(bar.tableButton()->isChecked());

    // Add Files and Add Folder… open their choosers; the chosen files are listed.
    chosen = {writeWav(root / "c.wav", 0.5, 8000, 440, 0.0)};
    bar.addFilesButton()->click();
    // Adding and analysing end asynchronously, hence the wait for three listed tracks with
    // analysis finished.
    EXPECT_TRUE(eventually([&] { return list().tracks().size() == 3 && !list().isAnalyzing(); }));
    // With nothing chosen, Add Folder's chooser adds nothing.
    chosen.clear();
    menuItem(bar.addFilesButton(), QStringLiteral("Add Folder…"))->trigger();
    // Each chooser opening is recorded in order: false for files, then true for a folder.
    EXPECT_EQ(openedPanels, (std::vector<bool>{false, true}));
    // Once the choosers close, neither importing flag stays set.
    EXPECT_FALSE(model->isImporting());
    EXPECT_FALSE(model->isImportingFolder());

    bar.tagButton()->click();
    EXPECT_TRUE(model->isTagging());

    menuItem(bar.exportButton(), QStringLiteral("CSV to Downloads"))->trigger();
    // All three listed files go into the CSV, as the notice says.
    EXPECT_TRUE(list().notice() && list().notice()->startsWith(QStringLiteral("Saved 3 files")));
    // savedTo is where the save panel answers for CSV….
    savedTo = root / "chosen.csv";
    menuItem(bar.exportButton(), QStringLiteral("CSV…"))->trigger();
    EXPECT_TRUE(std::filesystem::exists(root / "chosen.csv"));
    menuItem(bar.exportButton(), QStringLiteral("PDF Report…"))->trigger();
    // The PDF report goes once through the recorded exporter.
    EXPECT_EQ(reports.size(), 1u);

    bar.feedbackButton()->click();
    EXPECT_NE(w.feedbackSheet(), nullptr);
    (void)tracks;
}

// Buttons a narrow window has no room for are entries of the toolbar's
// overflow menu, enabled as their buttons are and doing what they do; the
// ones that fit are not there twice.
TEST_F(MainWindowTest, ButtonsWithoutRoomAreEntriesOfTheOverflowMenu) {
    const auto tracks = addFiles({"a.wav", "b.wav"});
    analysed(tracks[0]);
    const auto entry = [](QMenu* menu, const QString& text) -> QAction* {
        for (QAction* action : menu->actions())
            if (action->text() == text) return action;
        return nullptr;
    };
    // Qt's toolbar extension button carries the object name qt_toolbar_ext_button; it counts only
    // while visible.
    const auto overflowOf = [](QToolBar& bar) {
        auto* more = bar.findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        return more && more->isVisible() ? more : nullptr;
    };

    // A toolbar of each width, narrower than any window too.
    auto* search = new QLineEdit;  // the toolbar's own
    // A fixed search width keeps the room left for the buttons the same at every toolbar width.
    search->setFixedWidth(220);
    // A toolbar of its own, not the window's, so it can be made narrower than the window allows.
    WindowToolbar bar(*model, search);
    bar.show();
    const std::vector<QToolButton*> buttons{bar.addFilesButton(), bar.tagButton(), bar.exportButton(),
                                            bar.feedbackButton()};
    const struct {
        const char* name;
        int width;
        // Buttons leave from the end: Send Feedback first at 760, Add Files last at 280.
        std::vector<bool> out;  // Add Files, Tag Filenames, Export, Send Feedback
    } cases[] = {
        {"wide", 1280, {false, false, false, false}},  {"the smallest window", 760, {false, false, false, true}},
        {"narrower", 480, {false, false, true, true}}, {"narrower still", 380, {false, true, true, true}},
        {"narrowest", 280, {true, true, true, true}},
    };
    for (const auto& c : cases) {
        // The toolbar relays its buttons after the resize, not at once, so the hidden states are
        // awaited.
        bar.resize(c.width, bar.sizeHint().height());
        const auto settled = [&] {
            for (std::size_t i = 0; i < buttons.size(); ++i)
                if (buttons[i]->isHidden() != c.out[i]) return false;
            return true;
        };
        ASSERT_TRUE(eventually(settled)) << c.name;
        QToolButton* more = overflowOf(bar);
        const bool anyOut = std::find(c.out.begin(), c.out.end(), true) != c.out.end();
        // The extension button shows exactly when some button is out.
        ASSERT_EQ(more != nullptr, anyOut) << c.name;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            // Overflow entries are looked up by the button's accessible name.
            const QString title = buttons[i]->accessibleName();
            if (!more) continue;
            EXPECT_TRUE(more->isEnabled()) << c.name;
            QAction* item = entry(more->menu(), title);
            EXPECT_EQ(item != nullptr, c.out[i]) << c.name << ": " << title.toStdString();
            if (item) {
                EXPECT_EQ(item->isEnabled(), buttons[i]->isEnabled()) << c.name << ": " << title.toStdString();
            }
        }
    }
    // Entries follow their buttons: no finished file, no Tag Filenames, no Export.
    model->remove(ids({tracks[0], tracks[1]}), QStringLiteral("Clear List"));
    // The last case left all four buttons out at 280 wide, so Export still has an entry here.
    QAction* exporting = entry(overflowOf(bar)->menu(), QStringLiteral("Export"));
    ASSERT_TRUE(exporting);
    EXPECT_FALSE(exporting->isEnabled());
    EXPECT_FALSE(bar.exportButton()->isEnabled());
    addFiles({"c.wav"});
    // The same entry turns enabled once a file with readings is listed.
    EXPECT_TRUE(exporting->isEnabled());

    // Each entry does what its button does.
    QMenu* menu = overflowOf(bar)->menu();
    QAction* adding = entry(menu, QStringLiteral("Add Files"));
    // The Add Files entry carries a submenu as the button carries its menu.
    ASSERT_TRUE(adding && adding->menu());
    entry(adding->menu(), QStringLiteral("Add Files…"))->trigger();
    entry(adding->menu(), QStringLiteral("Add Folder…"))->trigger();
    EXPECT_TRUE(model->isImporting());
    EXPECT_TRUE(model->isImportingFolder());
    // The flags are cleared by hand so the next entries are checked from false.
    model->setImporting(false);
    model->setImportingFolder(false);
    QAction* tagging = entry(menu, QStringLiteral("Tag Filenames"));
    ASSERT_TRUE(tagging);
    tagging->trigger();
    EXPECT_TRUE(model->isTagging());
    model->setTagging(false);
    ASSERT_TRUE(exporting->menu());
    // The Export entry's submenu holds as many actions as the button's menu.
    EXPECT_EQ(exporting->menu()->actions().size(), bar.exportButton()->menu()->actions().size());
    entry(exporting->menu(), QStringLiteral("CSV to Downloads"))->trigger();
    // One listed file, c.wav, so the notice counts one file.
    EXPECT_TRUE(list().notice() && list().notice()->startsWith(QStringLiteral("Saved 1 file")));

    // In the window at its smallest, Send Feedback opens the sheet from there.
    MainContent& w = window();
    // 760 is the smallest window, where only Send Feedback is out.
    w.resize(760, 600);
    w.show();
    ASSERT_TRUE(eventually([&] { return w.toolbar()->feedbackButton()->isHidden() && overflowOf(*w.toolbar()); }));
    QAction* feedback = entry(overflowOf(*w.toolbar())->menu(), QStringLiteral("Send Feedback"));
    ASSERT_TRUE(feedback);
    feedback->trigger();
    EXPECT_NE(w.feedbackSheet(), nullptr);
}

TEST_F(MainWindowTest, DoubleClickActsOnTheClickedRow) {
    const auto tracks = addFiles({"a.wav", "b.wav", "c.wav"});
    // The third track is marked missing, so double-clicking it cannot play.
    tracks[2]->setState(Track::Missing{});
    model->setMode(ViewMode::detail);
    MainContent& w = window();
    QListView* rows = w.sidebar()->list();
    struct Case {
        const char* name;
        int row;
        bool plays;
        bool locates;
    };
    const Case cases[] = {
        {"second of the selection", 1, true, false},
        {"first of the selection", 0, true, false},
        {"missing, in the selection", 2, false, true},
    };
    for (const Case& c : cases) {
        // The player is stopped and the requests cleared so each case counts only its own; the
        // whole selection is set again every time.
        model->player().stop();
        locateRequests.clear();
        list().setSelection(ids({tracks[0], tracks[1], tracks[2]}));
        // The row's doubleClicked signal is emitted directly rather than by mouse clicks.
        emit rows->doubleClicked(rows->model()->index(c.row, 0));
        settlePlayer();
        // The clicked row plays, not the first of the selection; a missing row asks to be located
        // instead.
        EXPECT_EQ(model->player().trackID() == tracks[std::size_t(c.row)]->id(), c.plays) << c.name;
        EXPECT_EQ(locateRequests.size(), c.locates ? 1u : 0u) << c.name;
    }
}

// A notice longer than the column wraps within it, and the names and
// messages it quotes are shown as they are, never as markup.
TEST_F(MainWindowTest, NoticesWrapWithinTheColumnAndAreNeverMarkup) {
    MainContent& w = window();
    w.resize(1020, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const struct {
        const char* name;
        QString notice;
    } cases[] = {
        {"a failed play",
         QStringLiteral("Couldn\u2019t play \u201CA Long Evening In The Studio With Friends (Live Take 3).flac\u201D: "
                        "The sound server refused the stream.\nCheck that an output device is connected and "
                        "that no other program holds it, then press Play again.")},
        {"a saved report named like markup", QStringLiteral("Report saved: <b>bold &amp; <i>x.pdf")},
        {"a short notice", QStringLiteral("Copied.")},
    };
    for (const auto& c : cases) {
        list().setNotice(c.notice);
        NoticeBanner* banner = w.notice();
        ASSERT_TRUE(banner->isVisible()) << c.name;
        QLabel* text = nullptr;
        for (QLabel* label : banner->findChildren<QLabel*>())
            if (label->text() == c.notice) text = label;
        ASSERT_TRUE(text) << c.name;
        // Plain text format keeps tags and entities from being read as markup.
        EXPECT_EQ(text->textFormat(), Qt::PlainText) << c.name;
        EXPECT_TRUE(w.rect().contains(banner->geometry())) << c.name;
        // A wrapping label needs the height for its width; a non-wrapping one needs its size hint.
        const int needed = text->wordWrap() ? text->heightForWidth(text->width()) : text->sizeHint().height();
        EXPECT_GE(text->height(), needed) << c.name << ": every line shows";
        // A wrapping label may be any width; a non-wrapping one must be as wide as its text.
        EXPECT_GE(text->width(), text->wordWrap() ? 0 : text->sizeHint().width()) << c.name;
    }
}

TEST_F(MainWindowTest, SavedCsvNoticeCountsTheRowsWrittenWhileTheListMoves) {
    const auto tracks = addFiles({"a.wav", "b.wav", "c.wav"});
    window();
    savedTo = root / "out.csv";
    // The search "b" narrows the list to b.wav when the panel opens.
    model->setQuery(QStringLiteral("b"));
    // The search is cleared while the panel is up: the file and the notice
    // both hold the list as it stands when the panel closes.
    whileSaving = [&] { model->setQuery({}); };
    model->setExporting(true);
    QFile csv(QString::fromStdString(savedTo->string()));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // Rows end in CRLF; four line ends are the header and all three files, not just the one
    // showing when the panel opened.
    EXPECT_EQ(csv.readAll().count("\r\n"), 4);  // header and three rows
    EXPECT_EQ(list().notice(), QStringLiteral("Saved 3 files."));
    (void)tracks;
}

// The window with an update engine and a crash watch over fakes.
class WindowStartUpTest : public MainWindowTest {
protected:
    void prepare() override {
        // A last launched build of -1 makes this launch count as just after an update, so the
        // release notes come.
        engine.defaults.setValue(WhatsNew::lastLaunchedBuildKey, QStringLiteral("-1"));  // just updated
        engine.make();
        engine.updater->setAutomaticallyDownloads(false);
        // The pointer is kept before the updater is moved into the model's parts.
        updater = engine.updater.get();
        // Seen up to 1,700,000,000 s; the crash at 1,799,999,000 s is later, so it counts as
        // unseen.
        crashSettings->setValue(CrashWatch::seenUntilKey, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
        addParts = [this](AppModel::Parts& parts) {
            parts.updater = std::move(engine.updater);
            // The crash watch gets a wall clock fixed at 1,800,000,000 s, the steady clock from
            // steady so cases can move it, and a scanner that counts each call and returns
            // crashes.
            parts.crashes = std::make_unique<CrashWatch>(CrashWatch::Environment{
                [] { return std::chrono::system_clock::time_point(1'800'000'000s); }, [this] { return steady; },
                [this] {
                    ++scans;
                    return crashes;
                },
                crashSettings});
        };
    }

    // Checks end off the main thread; waits for the one that started, if any.
    int scansAfter(const std::function<void()>& step) {
        // Counts the scans the step starts, waits for the thread pool, then for as many scanned
        // signals; returns the total of scans so far.
        QSignalSpy scanned(model->crashes(), &CrashWatch::scanned);
        const int before = scans;
        step();
        QThreadPool::globalInstance()->waitForDone();
        const int started = scans - before;
        EXPECT_TRUE(eventually([&] { return scanned.count() >= started; }));
        return scans;
    }

    Engine engine;
    Updater* updater = nullptr;
    QTemporaryDir crashFolder;
    std::shared_ptr<QSettings> crashSettings =
        std::make_shared<QSettings>(crashFolder.filePath(QStringLiteral("crash.ini")), QSettings::IniFormat);
    // The steady clock starts an hour in, and only the cases move it.
    std::chrono::steady_clock::time_point steady{std::chrono::hours(1)};
    std::vector<CrashReport> crashes{{"Brimtone.ips", std::chrono::system_clock::time_point(1'799'999'000s), "Brimtone",
                                      std::nullopt, "a crash", "summary"}};
    // Atomic because the scanner runs on pool threads.
    std::atomic<int> scans = 0;
};

TEST_F(WindowStartUpTest, WhatsNewThenCrashChecksAtStartAndOnEachActivation) {
    MainContent& w = window();
    w.show();
    struct Step {
        const char* name;
        std::function<void()> act;
        bool whatsNew;
        int scans;
    };
    // Emits the application's state change directly, as the window would see it.
    const auto activate = [](Qt::ApplicationState state) { emit qApp->applicationStateChanged(state); };
    // Steps are cumulative: notes at 0.7 s, the first crash check at 2 s, no check on an
    // activation 10 s later, a second one 40 s after the first.
    const Step steps[] = {
        {"0.69 s", [&] { scheduler.advance(690ms); }, false, 0},
        {"0.7 s: the release notes", [&] { scheduler.advance(10ms); }, true, 0},
        {"1.99 s", [&] { scheduler.advance(1290ms); }, true, 0},
        {"2 s: the first crash check", [&] { scheduler.advance(10ms); }, true, 1},
        {"activated 10 s later: too soon",
         [&] {
             steady += 10s;
             activate(Qt::ApplicationActive);
         },
         true, 1},
        {"sent to the back",
         [&] {
             // The clock moves while the window is in the back, so the next activation comes 40 s
             // after the first check.
             steady += 30s;
             activate(Qt::ApplicationInactive);
         },
         true, 1},
        {"activated 40 s later", [&] { activate(Qt::ApplicationActive); }, true, 2},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(scansAfter(step.act), step.scans) << step.name;
        EXPECT_EQ(updater->whatsNew().has_value(), step.whatsNew) << step.name;
    }
}

// When the what's-new card closes, by Escape, Return or a button, the keys
// are the window's again at once: Space plays with no click first.
TEST_F(WindowStartUpTest, TheKeysComeBackWhenTheWhatsNewCardCloses) {
    const auto tracks = addFiles({"a.wav"});
    analysed(tracks[0]);
    model->setMode(ViewMode::detail);
    MainContent& w = window();
    w.show();
    list().setSelection(ids({tracks[0]}));
    auto* overlay = w.findChild<WhatsNewOverlay*>();
    ASSERT_TRUE(overlay);
    // The update driver reports an installable update not yet downloaded, then the card is shown
    // for it.
    const auto offer = [&] {
        engine.driver().updateFound(test::installable(), {UpdateStage::notDownloaded, false},
                                    engine.framework->reply());
        updater->showWhatsNew();
    };
    Player& player = model->player();
    const struct {
        const char* name;
        std::function<void()> show;
        std::function<void(WhatsNewPanel&)> close;
    } cases[] = {
        {"after an update, Return", [&] { scheduler.advance(1s); },  // the column takes the keys, then the card comes
         [&](WhatsNewPanel&) { QTest::keyClick(w.focusWidget(), Qt::Key_Return); }},
        {"an offered update, Escape", offer, [&](WhatsNewPanel&) { QTest::keyClick(w.focusWidget(), Qt::Key_Escape); }},
        {"an offered update, Later", offer,
         [](WhatsNewPanel& panel) { QTest::mouseClick(panel.laterButton(), Qt::LeftButton); }},
    };
    for (const auto& c : cases) {
        c.show();
        WhatsNewPanel* panel = overlay->panel();
        ASSERT_TRUE(panel && updater->whatsNew()) << c.name;
        // While the card is up, the keys go to it or something inside it.
        ASSERT_TRUE(panel->isAncestorOf(w.focusWidget()) || w.focusWidget() == panel) << c.name;
        c.close(*panel);
        ASSERT_FALSE(updater->whatsNew()) << c.name;
        QWidget* keys = w.focusWidget();
        ASSERT_NE(keys, nullptr) << c.name;
        EXPECT_FALSE(panel->isAncestorOf(keys)) << c.name;
        // Space toggles play, so the check compares with the state before the key rather than with
        // a fixed one.
        const bool playing = player.isPlaying();
        QTest::keyClick(keys, Qt::Key_Space);
        settlePlayer();
        EXPECT_NE(player.isPlaying(), playing) << c.name;
    }
}

TEST_F(WindowStartUpTest, CrashPromptStandsAboveTheNoticeAndSendsTheReport) {
    MainContent& w = window();
    w.show();
    // Two seconds bring the first crash check, which finds the one crash.
    scansAfter([&] { scheduler.advance(2s); });
    CrashPrompt* prompt = w.findChild<CrashPrompt*>();
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(model->crashes()->pending());
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->text(), QStringLiteral("Brimtone quit unexpectedly."));

    list().setNotice(QStringLiteral("Copied."));
    ASSERT_TRUE(w.notice()->isVisible());
    // QRect::bottom() is top + height - 1, so the prompt's last row sits right on the banner with
    // no gap.
    EXPECT_EQ(prompt->geometry().bottom() + 1, w.notice()->geometry().top());
    EXPECT_NEAR(prompt->geometry().center().x(), w.notice()->geometry().center().x(), 1);

    prompt->sendButton()->click();
    EXPECT_TRUE(model->isSendingFeedback());
    EXPECT_EQ(model->feedbackKind(), FeedbackKind::problem);
    // The feedback carries the crash the watch found.
    EXPECT_EQ(model->feedbackCrash(), crashes.front());
    EXPECT_FALSE(prompt->isVisible());
    EXPECT_FALSE(model->crashes()->pending());
}

TEST_F(WindowStartUpTest, UpdateBarFloatsOnlyWhileTheSidebarIsHidden) {
    addFiles({"a.wav"});
    model->setMode(ViewMode::detail);
    MainContent& w = window();
    w.show();
    engine.driver().updateFound(installable(), {UpdateStage::notDownloaded, false}, engine.framework->reply());
    ASSERT_TRUE(w.sidebarUpdateBar()->card());

    struct Case {
        const char* name;
        bool sidebar;
        bool floats;
    };
    const Case cases[] = {
        {"sidebar shown", true, false}, {"hidden by hand", false, true}, {"shown again", true, false}};
    for (const Case& c : cases) {
        w.layoutState().setSidebarShown(c.sidebar);
        EXPECT_EQ(w.updateBarFloats(), c.floats) << c.name;
        EXPECT_EQ(w.sidebarUpdateBar()->isVisible(), c.sidebar) << c.name;
        if (!c.floats) continue;
        // Bottom-leading over the detail column, 236 wide, 14 in from its edges.
        const QRect bar(w.floatingUpdateBar()->mapTo(&w, QPoint(0, 0)), w.floatingUpdateBar()->size());
        const QRect column(w.currentPage()->mapTo(&w, QPoint(0, 0)), w.currentPage()->size());
        EXPECT_EQ(bar.width(), 236) << c.name;
        EXPECT_EQ(bar.left(), column.left() + 14) << c.name;
        // Both bottoms are inclusive, so 14 is the plain distance from the column's foot.
        EXPECT_EQ(bar.bottom(), column.bottom() - 14) << c.name;
        EXPECT_TRUE(w.floatingUpdateBar()->isVisible()) << c.name;
    }
}

}  // namespace brimtone::test

namespace brimtone::test {

TEST_F(MainWindowTest, AnalysisProgressCountsTheBatchAndLeavesWhenItEnds) {
    MainContent& w = window();
    w.show();
    AnalysisProgress* card = w.sidebar()->findChild<AnalysisProgress*>();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isHidden());
    // The spinners of the list and of the table turn while files analyse, and
    // their repaint timers stop with the batch.
    std::vector<SpinnerTicker*> tickers{w.sidebar()->list()->findChild<SpinnerTicker*>(),
                                        w.table()->view()->findChild<SpinnerTicker*>()};
    for (SpinnerTicker* ticker : tickers) ASSERT_NE(ticker, nullptr);
    const auto turning = [&] {
        return std::all_of(tickers.begin(), tickers.end(), [](SpinnerTicker* t) { return t->isTurning(); });
    };
    const auto still = [&] {
        return std::none_of(tickers.begin(), tickers.end(), [](SpinnerTicker* t) { return t->isTurning(); });
    };
    EXPECT_TRUE(still());
    // Analysis is held at the analyser, so the added files stay queued until released.
    fake.hold(FakeAnalysis::HoldAt::analyser);
    std::vector<std::filesystem::path> files;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) files.push_back(writeWav(root / name, 0.5, 8000, 440, 0.0));
    list().add(files);
    // The card follows the queue at most every 50 ms, the last change included.
    EXPECT_TRUE(eventually([&] { return !card->isHidden() && card->countText() == QStringLiteral("0 of 3"); }));
    // Releasing one file moves the count to 1 of 3 while the spinners still turn.
    fake.release("a.wav");
    EXPECT_TRUE(eventually([&] { return card->countText() == QStringLiteral("1 of 3"); }));
    EXPECT_TRUE(turning());
    // Once all are released the batch ends: the card hides and the spinners stop.
    fake.releaseAll();
    EXPECT_TRUE(eventually([&] { return card->isHidden(); }));
    EXPECT_TRUE(still());
}

}  // namespace brimtone::test

namespace brimtone::test {

TEST_F(MainWindowTest, DragsOverTheWindowShowTheOverlayOrTheDropArea) {
    const auto file = writeWav(root / "dropped.wav", 0.5, 8000, 440, 0.0);
    MainContent& w = window();
    w.show();
    const auto drag = [&](const QList<QUrl>& urls) {
        auto* data = new QMimeData;  // a real drag's source owns it; here the case deletes it
        data->setUrls(urls);
        QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        // Returns whether the enter was accepted along with the data, which the caller deletes
        // after the leave.
        return std::pair{enter.isAccepted(), data};
    };
    const auto leave = [&] {
        QDragLeaveEvent event;
        QApplication::sendEvent(&w, &event);
    };
    const QUrl local = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    const QUrl web(QStringLiteral("https://example.com/a.wav"));
    struct Case {
        const char* name;
        QList<QUrl> urls;
        bool listed;
        bool accepted;
        bool overlay;
        bool areaTargeted;
    };
    // A local file anywhere in the drag is enough to accept it; the overlay shows only over a
    // list, the drop area lights only on the welcome page.
    const Case cases[] = {
        {"local file over the welcome page", {local}, false, true, false, true},
        {"web link over the welcome page", {web}, false, false, false, false},
        {"nothing", {}, true, false, false, false},
        {"web link over a list", {web}, true, false, false, false},
        {"mixed over a list", {web, local}, true, true, true, true},
    };
    for (const Case& c : cases) {
        // The first listed case adds a file; later ones reuse it.
        if (c.listed && list().tracks().empty()) addFiles({"listed.wav"});
        auto [accepted, data] = drag(c.urls);
        EXPECT_EQ(accepted, c.accepted) << c.name;
        EXPECT_EQ(w.dropOverlay()->isVisible(), c.overlay) << c.name;
        EXPECT_EQ(w.emptyState()->dropTarget()->targeted(), c.areaTargeted) << c.name;
        leave();
        // Leaving always hides the overlay, whatever the case showed.
        EXPECT_FALSE(w.dropOverlay()->isVisible()) << c.name;
        delete data;
    }
    // The overlay takes no clicks and no drops: both reach the window beneath.
    EXPECT_TRUE(w.dropOverlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(w.dropOverlay()->acceptDrops());
}

TEST_F(MainWindowTest, DragsAndDropsAnswerCopyWhateverTheSourceProposes) {
    const auto file = writeWav(root / "dropped.wav", 0.5, 8000, 440, 0.0);
    MainContent& w = window();
    w.show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    // Shift asks a file manager to move; the window only reads the files.
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ShiftModifier);
    // With Shift and both actions offered, Qt proposes a move.
    ASSERT_EQ(enter.proposedAction(), Qt::MoveAction);
    QApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // The window answers with a copy even though a move was proposed.
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDragMoveEvent move(QPoint(310, 300), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(&w, &move);
    EXPECT_EQ(move.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(310, 300), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(&w, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    EXPECT_TRUE(eventually([&] { return list().tracks().size() == 1; }));

    // A source that only lets its files be moved is refused.
    QDragEnterEvent moveOnly(QPoint(300, 300), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &moveOnly);
    EXPECT_FALSE(moveOnly.isAccepted());
}

TEST_F(MainWindowTest, DropAreaLookFollowsTheFlagsAndReduceMotion) {
    struct Case {
        const char* name;
        bool targeted, hovering, reduce;
        double spread, scale;
        const char* title;
    };
    // Hovered spreads to 0.45, targeted to 1 and scales to 1.02; under Reduce Motion neither
    // spreads nor scales, but the title still changes.
    const Case cases[] = {
        {"idle", false, false, false, 0, 1, "Drop audio files or a folder"},
        {"hovered", false, true, false, 0.45, 1, "Drop audio files or a folder"},
        {"targeted", true, false, false, 1, 1.02, "Release to analyse"},
        {"targeted wins over hovered", true, true, false, 1, 1.02, "Release to analyse"},
        {"targeted under Reduce Motion", true, false, true, 0, 1, "Release to analyse"},
        {"hovered under Reduce Motion", false, true, true, 0, 1, "Drop audio files or a folder"},
    };
    MotionSetting& motion = MotionSetting::shared();
    // The shared setting is saved here and restored after the cases.
    const bool reduced = motion.reduceMotion();
    for (const Case& c : cases) {
        motion.setReduceMotion(c.reduce);
        // A fresh drop area per case, so hover state does not carry over.
        DropTarget area(*model);
        if (c.hovering) {
            // Sending an enter event makes the area hovered.
            QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
            QApplication::sendEvent(&area, &enter);
        }
        area.setTargeted(c.targeted);
        EXPECT_DOUBLE_EQ(area.spread(), c.spread) << c.name;
        EXPECT_DOUBLE_EQ(area.scale(), c.scale) << c.name;
        EXPECT_EQ(area.title(), QString::fromUtf8(c.title)) << c.name;
    }
    motion.setReduceMotion(reduced);
}

}  // namespace brimtone::test

namespace brimtone::test {

// The welcome page: the drop area's content padded 44 above and below, and
// the privacy line with its lock before the words.
TEST_F(MainWindowTest, WelcomePageDropAreaAndPrivacyLine) {
    MainContent& w = window();
    w.show();
    QCoreApplication::processEvents();
    const DropTarget* target = w.emptyState()->dropTarget();
    // The layout is worked out from the area's width.
    const DropTargetLayout layout = dropTargetLayout(target->width());
    EXPECT_DOUBLE_EQ(layout.fan.top() - layout.area.top(), 44);
    EXPECT_DOUBLE_EQ(layout.area.bottom() - layout.formats.bottom(), 44);
    // The area must be at least as tall as its layout needs.
    EXPECT_GE(target->height(), layout.height);

    const auto* lock = w.emptyState()->findChild<QLabel*>(QStringLiteral("privacyLock"));
    const auto* words = w.emptyState()->findChild<QLabel*>(QStringLiteral("privacy"));
    ASSERT_TRUE(lock && words);
    EXPECT_EQ(words->text(), QStringLiteral("Everything stays on this computer"));
    EXPECT_FALSE(lock->pixmap().isNull());
    EXPECT_TRUE(lock->isVisible());
    EXPECT_LT(lock->geometry().right(), words->geometry().left());
    // Lock and words are centred on each other within 3 px vertically.
    EXPECT_NEAR(lock->geometry().center().y(), words->geometry().center().y(), 3);
}

TEST_F(MainWindowTest, SpacePlaysFromTheListsButTypesInTheSearchField) {
    const auto tracks = addFiles({"a.wav", "b.wav"});
    analysed(tracks[0]);
    MainContent& w = window();
    w.show();
    model->setMode(ViewMode::detail);
    list().setSelection(ids({tracks[0]}));
    struct Case {
        const char* name;
        ViewMode mode;
        QWidget* focus;
        bool playing;
        const char* query;
    };
    // Space toggles play in the lists, so the second list case pauses; in the search field it
    // types a space and does not play.
    const Case cases[] = {
        {"the list", ViewMode::detail, w.sidebar()->list(), true, ""},
        {"the list again", ViewMode::detail, w.sidebar()->list(), false, ""},
        {"the search field", ViewMode::detail, w.searchField(), false, " "},
        {"the table", ViewMode::table, w.table()->view(), true, ""},
    };
    for (const Case& c : cases) {
        model->setMode(c.mode);
        scheduler.advance(1s);
        // The query is cleared before each case, so only the search case types a space into it.
        model->setQuery({});
        c.focus->setFocus();
        QTest::keyClick(c.focus, Qt::Key_Space);
        settlePlayer();
        EXPECT_EQ(model->player().isPlaying(), c.playing) << c.name;
        EXPECT_EQ(model->query(), QString::fromUtf8(c.query)) << c.name;
    }
}

}  // namespace brimtone::test

namespace brimtone::test {

// The banner and the crash prompt do not vanish: each sinks towards the
// column's foot while it fades, and only then hides. The test holds the
// leaving motion and sets its time itself, so a busy machine sees the same
// frame half-way as a quiet one.
TEST_F(WindowStartUpTest, TheNoticeAndTheCrashPromptSinkAwayFading) {
    MainContent& w = window();
    w.show();
    scansAfter([&] { scheduler.advance(2s); });
    auto* prompt = w.findChild<CrashPrompt*>();
    ASSERT_NE(prompt, nullptr);
    list().setNotice(QStringLiteral("Copied."));
    // Real motion for this test; the guard below puts instant motion back when the test ends, even
    // if an assertion returns early.
    Motion::setInstant(false);
    struct Instant {
        ~Instant() { Motion::setInstant(true); }
    } instantAgain;

    struct Case {
        const char* name;
        QWidget* capsule;
        std::function<void()> dismiss;
    };
    const Case cases[] = {
        {"the crash prompt", prompt, [&] { prompt->notNowButton()->click(); }},
        {"the notice banner", w.notice(), [&] { scheduler.advance(NoticeBanner::plainWait); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.capsule->isVisible());
        const int restingTop = c.capsule->y();
        c.dismiss();
        EXPECT_TRUE(c.capsule->isVisible()) << "still there as it starts to leave";
        // Only a direct child animation of the capsule counts.
        auto* motion = c.capsule->findChild<QVariantAnimation*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(motion, nullptr) << "it leaves over time";
        // Pausing stops the clock from moving it; the test then sets the time itself.
        motion->pause();
        motion->setCurrentTime(motion->duration() / 2);
        const auto* fade = qobject_cast<QGraphicsOpacityEffect*>(c.capsule->graphicsEffect());
        EXPECT_TRUE(c.capsule->isVisible()) << "still there half-way";
        ASSERT_NE(fade, nullptr) << "it fades";
        EXPECT_LT(fade->opacity(), 1);
        EXPECT_GT(c.capsule->y(), restingTop) << "it sinks";
        // At the end of the motion the capsule is hidden.
        motion->setCurrentTime(motion->duration());
        EXPECT_TRUE(c.capsule->isHidden());
    }
}

}  // namespace brimtone::test

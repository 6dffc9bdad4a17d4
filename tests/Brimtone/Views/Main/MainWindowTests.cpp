#include "Brimtone/Views/Main/MainWindowFixture.hpp"
#include "Brimtone/Commands/CommandTable.hpp"
#include "Brimtone/Design/Controls.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/Preferences.hpp"
#include "Brimtone/Views/Main/DetailPages.hpp"
#include "Brimtone/Views/Main/MainContent.hpp"
#include "Brimtone/Views/Main/Notices.hpp"
#include "Brimtone/Views/Main/ResultsTable.hpp"
#include "Brimtone/Views/Main/Sidebar.hpp"
#include "Brimtone/Views/Main/TrackViews.hpp"
#include "Brimtone/Views/Detail/AuditionRow.hpp"
#include "Brimtone/Views/Detail/DetailPage.hpp"
#include "Brimtone/Views/Detail/HeadlineReadings.hpp"
#include "Brimtone/Views/Detail/ReadingLabel.hpp"
#include "Brimtone/Views/Feedback/FeedbackSheet.hpp"
#include "Brimtone/Support/FifoRescue.hpp"
#include "Brimtone/Support/Screenshots.hpp"
#include "../../Diagnostics/LoopbackService.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <sys/stat.h>

#include <filesystem>

namespace brimtone::test {

using namespace std::chrono_literals;

TEST_F(MainWindowTest, DetailStatesFollowTheListTheModeAndTheSelection) {
    MainContent& w = window();
    EXPECT_EQ(w.layoutState().detailState(), DetailState::welcome);
    EXPECT_EQ(w.currentPage(), w.emptyState());
    EXPECT_FALSE(w.layoutState().sidebarShown());

    const auto tracks = addFiles({"a.wav", "b.wav", "c.wav"});
    // Several files into an empty list: the root model goes to the table; the
    // sidebar that came with the files slides away before the table comes in.
    EXPECT_EQ(model->mode(), ViewMode::table);
    EXPECT_EQ(w.layoutState().detailState(), DetailState::tablePending);
    scheduler.advance(350ms);
    EXPECT_EQ(w.layoutState().detailState(), DetailState::table);
    EXPECT_EQ(w.currentPage(), w.table());

    model->setMode(ViewMode::detail);
    EXPECT_TRUE(w.layoutState().sidebarShown());
    list().setSelection(ids({tracks[0]}));
    EXPECT_EQ(w.currentPage(), w.detail());
    EXPECT_EQ(w.detail()->track(), tracks[0]);
    list().setSelection(ids({tracks[0], tracks[1]}));
    EXPECT_EQ(w.currentPage(), w.summary());
    EXPECT_EQ(w.summary()->title(), QStringLiteral("2 Files Selected"));
    EXPECT_FALSE(w.summary()->showTableButton()->isHidden());

    // To the table: the sidebar slides away first, the table follows 0.35 s later.
    w.summary()->showTableButton()->click();
    EXPECT_FALSE(w.layoutState().sidebarShown());
    EXPECT_EQ(w.layoutState().detailState(), DetailState::tablePending);
    scheduler.advance(349ms);
    EXPECT_EQ(w.layoutState().detailState(), DetailState::tablePending);
    scheduler.advance(1ms);
    EXPECT_EQ(w.layoutState().detailState(), DetailState::table);

    // Table, detail, table again quickly: no stale table from the first reveal.
    model->setMode(ViewMode::detail);
    model->setMode(ViewMode::table);
    model->setMode(ViewMode::detail);
    scheduler.advance(1s);
    EXPECT_EQ(w.layoutState().detailState(), DetailState::summary);

    model->remove(ids({tracks[0], tracks[1], tracks[2]}), QStringLiteral("Clear List"));
    EXPECT_EQ(w.layoutState().detailState(), DetailState::welcome);
    EXPECT_FALSE(w.layoutState().sidebarShown());
}

TEST_F(MainWindowTest, NoticesLeaveAfterTheirOwnWait) {
    MainContent& w = window();
    NoticeBanner& banner = *w.notice();
    struct Step {
        std::chrono::milliseconds advance;
        const char* set;
        bool withFile;
        const char* expected;
    };
    const Step steps[] = {
        {0ms, "Copied.", false, "Copied."},
        {3999ms, nullptr, false, "Copied."},
        {1ms, nullptr, false, ""},  // 4 s without a file
        {0ms, "Saved 3 files.", true, "Saved 3 files."},
        {6999ms, nullptr, false, "Saved 3 files."},
        {1ms, nullptr, false, ""},  // 7 s with a file
        {0ms, "First.", false, "First."},
        {2000ms, "Second.", false, "Second."},  // a new text restarts the wait
        {3999ms, nullptr, false, "Second."},
        {1ms, nullptr, false, ""},
        {0ms, "Same.", false, "Same."},
        {3000ms, "Same.", false, "Same."},  // the same text does not
        {1000ms, nullptr, false, ""},
    };
    for (const Step& step : steps) {
        scheduler.advance(step.advance);
        if (step.set) {
            list().setNotice(QString::fromUtf8(step.set));
            if (step.withFile) list().setNoticeFile(root / "saved.csv");
        }
        EXPECT_EQ(banner.text(), QString::fromUtf8(step.expected)) << step.set;
    }
    list().setNotice(QStringLiteral("Saved."));
    list().setNoticeFile(root / "saved.csv");
    EXPECT_FALSE(banner.revealButton()->isHidden());
    banner.revealButton()->click();
    // The saved file itself, selected by the file manager, as Show in Folder does.
    EXPECT_EQ(fileViewer->revealed, std::vector<std::vector<std::filesystem::path>>{{root / "saved.csv"}});
}

TEST_F(MainWindowTest, KeysThroughRealFocus) {
    const auto tracks = addFiles({"a.wav", "b.wav"});
    analysed(tracks[0]);
    analysed(tracks[1]);
    model->setMode(ViewMode::detail);
    MainContent& w = window();
    w.show();
    list().setSelection(ids({tracks[0]}));

    // Space typed in the search field types a space; nothing plays.
    w.searchField()->setFocus();
    QTest::keyClicks(w.searchField(), QStringLiteral("8A"));
    QTest::keyClick(w.searchField(), Qt::Key_Space);
    EXPECT_EQ(w.searchField()->text(), QStringLiteral("8A "));
    EXPECT_EQ(model->query(), QStringLiteral("8A "));
    QTest::keyClick(w.searchField(), Qt::Key_Down);
    EXPECT_EQ(list().selection(), ids({tracks[0]}));
    w.searchField()->clear();

    // Down in the list moves the selection through the window's handler.
    w.sidebar()->list()->setFocus();
    QTest::keyClick(w.sidebar()->list(), Qt::Key_Down);
    EXPECT_EQ(list().selection(), ids({tracks[1]}));
    QTest::keyClick(w.sidebar()->list(), Qt::Key_Up);
    EXPECT_EQ(list().selection(), ids({tracks[0]}));

    // In table mode the window leaves Up, Down and Return to the table.
    struct Case {
        int key;
        bool handled;
    };
    model->setMode(ViewMode::table);
    const Case tableCases[] = {{Qt::Key_Up, false}, {Qt::Key_Down, false}, {Qt::Key_Return, false}, {Qt::Key_A, false}};
    for (const Case& c : tableCases) EXPECT_EQ(w.handleKey(c.key), c.handled) << c.key;
}

// Space in the detail column plays and pauses whatever was clicked last:
// a click on one of the page's controls leaves the keys with the column.
TEST_F(MainWindowTest, SpaceAfterAClickInThePagePlaysAndPauses) {
    const auto tracks = addFiles({"a.wav"});
    analysed(tracks[0]);
    model->setMode(ViewMode::detail);
    MainContent& w = window();
    w.show();
    scheduler.advance(1s);  // the column takes the keys, as at start-up
    list().setSelection(ids({tracks[0]}));
    DetailPage& page = *w.detail();
    struct Case {
        const char* name;
        QAbstractButton* control;
    };
    const Case cases[] = {
        {"match loudness chip", page.earChecks()->matchChip()},
        {"click on beats chip", page.earChecks()->clickChip()},
        {"hear key chip", page.earChecks()->hearChip()},
        {"copy button", page.header()->copyButton()},
        {"reveal button", page.header()->revealButton()},
        {"double time chip", page.headline()->picker()->chip(2.0)},
    };
    Player& player = model->player();
    for (const Case& c : cases) {
        ASSERT_NE(c.control, nullptr) << c.name;
        ASSERT_TRUE(c.control->isVisible()) << c.name;
        QTest::mouseClick(c.control, Qt::LeftButton, {}, c.control->rect().center());
        const bool checked = c.control->isChecked();
        const bool playing = player.isPlaying();
        QWidget* keys = w.focusWidget();
        ASSERT_NE(keys, nullptr) << c.name;
        QTest::keyClick(keys, Qt::Key_Space);
        settlePlayer();
        EXPECT_NE(player.isPlaying(), playing) << c.name;
        EXPECT_EQ(c.control->isChecked(), checked) << c.name;
    }
}

// Ctrl+C copies the reading selected on the page, wherever in the page the
// keys are (the readings take no focus of their own); one reading holds the
// selection at a time; a control that copies by itself (the search field)
// still does, and with nothing selected the key changes nothing.
TEST_F(MainWindowTest, CtrlCCopiesTheSelectedReading) {
    const auto tracks = addFiles({"a.wav"});
    analysed(tracks[0]);
    model->setMode(ViewMode::detail);
    MainContent& w = window();
    w.show();
    scheduler.advance(1s);  // the column takes the keys, as at start-up
    list().setSelection(ids({tracks[0]}));
    QCoreApplication::processEvents();
    DetailPage& page = *w.detail();
    const auto values = page.headline()->values();
    ReadingLabel* keyValue = values[0];
    ReadingLabel* tempoValue = values[1];
    ReadingLabel* lengthValue = values[4];
    ReadingLabel* tuning = page.headline()->tuningLabel();
    const auto selectWhole = [](ReadingLabel* label) {
        QTest::mouseDClick(label, Qt::LeftButton, {}, label->rect().center());
    };
    struct Case {
        const char* name;
        std::function<QWidget*()> select;  // returns where the keys are
        QString copied;
    };
    const Case cases[] = {
        {"the key",
         [&] {
             selectWhole(keyValue);
             return w.focusWidget();
         },
         keyValue->text()},
        {"the tempo after the key",
         [&] {
             selectWhole(tempoValue);
             return w.focusWidget();
         },
         tempoValue->text()},
        {"the length, then a click on the copy button",
         [&] {
             selectWhole(lengthValue);
             QTest::mouseClick(page.header()->copyButton(), Qt::LeftButton);
             return w.focusWidget();
         },
         lengthValue->text()},
        {"part of the tuning line, dragged",
         [&] {
             const int middle = tuning->height() / 2;
             QTest::mousePress(tuning, Qt::LeftButton, {}, QPoint(0, middle));
             QTest::mouseMove(tuning, QPoint(tuning->width() / 2, middle));
             QTest::mouseRelease(tuning, Qt::LeftButton, {}, QPoint(tuning->width() / 2, middle));
             return w.focusWidget();
         },
         QString()},  // what was dragged over, below
        {"the search field's own text",
         [&] {
             selectWhole(keyValue);
             w.searchField()->setFocus();
             w.searchField()->setText(QStringLiteral("8A"));
             w.searchField()->selectAll();
             return static_cast<QWidget*>(w.searchField());
         },
         QStringLiteral("8A")},
        {"nothing selected",
         [&] {
             tracks[0]->setState(Track::Done{result(tempo(126), std::nullopt)});  // new readings, no selection
             page.setFocus();
             return w.focusWidget();
         },
         QStringLiteral("before")},
    };
    for (const Case& c : cases) {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QWidget* keys = c.select();
        ASSERT_NE(keys, nullptr) << c.name;
        const QString expected = c.copied.isEmpty() ? tuning->selectedText() : c.copied;
        ASSERT_FALSE(expected.isEmpty()) << c.name;
        QTest::keyClick(keys, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), expected) << c.name;
        int selections = 0;
        for (const ReadingLabel* label : page.findChildren<ReadingLabel*>())
            selections += !label->selectedText().isEmpty();
        EXPECT_LE(selections, 1) << c.name;
    }
    model->setQuery({});
}

// Ctrl+C in the file list or the table leaves the clipboard as it was,
// whether no row, one row or three rows are selected: the views' own Copy
// would put the current row's name there alone, and Copy Readings is how
// rows are copied.
TEST_F(MainWindowTest, CtrlCInTheListsLeavesTheClipboard) {
    const auto tracks = addFiles({"a.wav", "b.wav", "c.wav"});
    for (Track* track : tracks) analysed(track);
    MainContent& w = window();
    w.show();
    scheduler.advance(1s);
    struct Case {
        const char* name;
        ViewMode mode;
        QSet<QUuid> selected;
    };
    const QSet<QUuid> none, one = ids({tracks[1]}), three = ids({tracks[0], tracks[1], tracks[2]});
    const Case cases[] = {
        {"the list, nothing selected", ViewMode::detail, none}, {"the list, one row", ViewMode::detail, one},
        {"the list, three rows", ViewMode::detail, three},      {"the table, nothing selected", ViewMode::table, none},
        {"the table, one row", ViewMode::table, one},           {"the table, three rows", ViewMode::table, three},
    };
    for (const Case& c : cases) {
        model->setMode(c.mode);
        scheduler.advance(1s);  // the table's reveal
        QAbstractItemView* view = c.mode == ViewMode::table ? static_cast<QAbstractItemView*>(w.table()->view())
                                                            : static_cast<QAbstractItemView*>(w.sidebar()->list());
        ASSERT_TRUE(view->isVisible()) << c.name;
        view->setFocus();
        // The row the keys stand on, selected or not.
        view->selectionModel()->setCurrentIndex(view->model()->index(1, 0), QItemSelectionModel::NoUpdate);
        list().setSelection(c.selected);
        ASSERT_TRUE(view->currentIndex().isValid()) << c.name;
        QSet<int> rows;
        for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) rows.insert(index.row());
        ASSERT_EQ(rows.size(), c.selected.size()) << c.name;
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << c.name;
        EXPECT_EQ(list().selection(), c.selected) << c.name;
    }
}

// What of the one-file page lies out of reach: each shown part of the
// column that its parent cuts, or that lies beyond what the page shows and
// scrolls to, and each label narrower than its text.
std::string outOfReach(const DetailPage& page) {
    std::string out;
    const QWidget* canvas = page.widget();
    const int reach = page.viewport()->width() +
                      (page.horizontalScrollBar()->isVisible() ? page.horizontalScrollBar()->maximum() : 0);
    for (const QWidget* part : page.column()->findChildren<QWidget*>()) {
        if (!part->isVisibleTo(canvas) || part->isWindow()) continue;
        const QRect onCanvas(part->mapTo(canvas, QPoint(0, 0)), part->size());
        const auto* label = qobject_cast<const QLabel*>(part);
        const bool textCut = label && !label->wordWrap() &&
                             label->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored &&
                             label->width() < label->minimumSizeHint().width();
        if (part->parentWidget()->rect().contains(part->geometry()) && onCanvas.left() >= 0 &&
            onCanvas.right() < reach && !textCut)
            continue;
        out += std::string(part->metaObject()->className()) + " '" +
               (label ? label->text() : part->accessibleName()).toStdString() + "' at " +
               std::to_string(onCanvas.left()) + ".." + std::to_string(onCanvas.right()) + " of " +
               std::to_string(reach) + "; ";
    }
    return out;
}

// At every size the window allows, with the sidebar shown as wide as it
// goes, every part of the page can be seen: the page narrows and wraps.
// It fills a narrow area to the pixel and stands in the middle of a wide one.
TEST_F(MainWindowTest, EveryPartOfThePageIsInSightAtEveryWindowSize) {
    const auto tracks = addFiles({"a long name for a track of some length.wav", "b.wav", "c.wav", "d.wav"});
    analysed(tracks[0]);
    tracks[1]->setState(Track::Failed{Failure{"The file is damaged.", "Try exporting it again.", true}});
    tracks[2]->setState(Track::Missing{});
    tracks[3]->setState(Track::Queued{});
    model->setMode(ViewMode::detail);
    MainContent& w = window();
    w.show();
    ASSERT_TRUE(w.layoutState().sidebarShown());
    auto* split = w.findChild<QSplitter*>();
    ASSERT_NE(split, nullptr);
    constexpr int widestSidebar = 320;
    struct Case {
        const char* name;
        QSize size;
        bool widestSidebar;
        Track* track;
    };
    const Case cases[] = {
        {"done, smallest", {760, 600}, false, tracks[0]},
        {"done, smallest, widest sidebar", {760, 600}, true, tracks[0]},
        {"queued, smallest", {760, 600}, false, tracks[3]},
        {"failed, smallest, widest sidebar", {760, 600}, true, tracks[1]},
        {"missing, smallest, widest sidebar", {760, 600}, true, tracks[2]},
        {"done, 880 wide", {880, 600}, false, tracks[0]},
        {"done, default size", {1020, 720}, false, tracks[0]},
        {"done, wider than the page", {1500, 800}, false, tracks[0]},
    };
    for (const Case& c : cases) {
        w.resize(c.size);
        split->setSizes({c.widestSidebar ? widestSidebar : 236, c.size.width()});
        list().setSelection(ids({c.track}));
        const DetailPage& page = *w.detail();
        // The bands choose their rows, and the page its scroll bar, over a few layouts.
        const auto settled = [&] { return page.widget()->width() == page.viewport()->width(); };
        EXPECT_TRUE(eventually([&] { return settled() && outOfReach(page).empty(); }))
            << c.name << ": " << outOfReach(page);
        EXPECT_FALSE(page.horizontalScrollBar()->isVisible()) << c.name;
        // Narrower than the widest page, the page takes the whole width; wider, it stands in the middle.
        EXPECT_EQ(page.column()->width(), std::min(page.viewport()->width(), int(DetailPage::maximumPageWidth)))
            << c.name;
        EXPECT_NEAR(page.column()->geometry().center().x(), page.viewport()->rect().center().x(), 1) << c.name;
    }
}

// Beside the widest sidebar in the smallest window the header's metadata
// line and the tuning line are cut with an ellipsis, never through a
// character, and each shows whole in its tooltip; where they fit they are
// whole and their tooltips only help.
TEST_F(MainWindowTest, CutLinesEndInAnEllipsisAndShowWholeInTheirTooltips) {
    const auto tracks = addFiles({"a.flac"});
    AnalysisResult readings = result(tempo(128), key(MusicalKey(1, Mode::minor), Confidence::Level::medium));
    readings.tuningCents = -31.4;  // A = 432.2
    readings.format = SourceFormat{"FLAC", 24, false, true};
    tracks[0]->setState(Track::Done{readings});
    model->setMode(ViewMode::detail);
    MainContent& w = window();
    w.show();
    auto* split = w.findChild<QSplitter*>();
    ASSERT_NE(split, nullptr);
    list().setSelection(ids({tracks[0]}));
    const DetailPage& page = *w.detail();
    QLabel* metadata = page.header()->metadataLabel();
    ReadingLabel* tuning = page.headline()->tuningLabel();
    const QString tuningHelp = tuning->toolTip();
    const auto plain = [](const QString& tip) {
        QTextDocument document;
        document.setHtml(tip);
        return document.toPlainText();
    };
    const struct {
        const char* name;
        QSize size;
        int sidebar;
        bool cut;
    } cases[] = {
        {"smallest, widest sidebar", {760, 600}, 320, true},
        {"wide", {1500, 800}, 236, false},
    };
    for (const auto& c : cases) {
        w.resize(c.size);
        split->setSizes({c.sidebar, c.size.width()});
        const QString whole = page.header()->metadata();
        const auto shortened = [&] { return metadata->text() != whole; };
        EXPECT_TRUE(eventually([&] { return shortened() == c.cut; })) << c.name;
        EXPECT_LE(QFontMetricsF(metadata->font()).horizontalAdvance(metadata->text()), metadata->width()) << c.name;
        if (c.cut) {
            EXPECT_TRUE(metadata->text().endsWith(QChar(0x2026))) << c.name << ": " << metadata->text().toStdString();
            EXPECT_TRUE(whole.startsWith(metadata->text().chopped(1))) << c.name;
            EXPECT_EQ(plain(metadata->toolTip()), whole) << c.name;
        } else {
            EXPECT_EQ(metadata->toolTip(), QString()) << c.name;
        }

        keepScreenshot(w, QString::fromUtf8(c.name));
        // The tooltip the desktop asks for where the pointer rests.
        QToolTip::hideText();
        const QPoint middle = tuning->rect().center();
        QHelpEvent ask(QEvent::ToolTip, middle, tuning->mapToGlobal(middle));
        QApplication::sendEvent(tuning, &ask);
        const QString shown = plain(QToolTip::text());
        EXPECT_TRUE(shown.contains(tuningHelp)) << c.name << ": " << shown.toStdString();
        EXPECT_EQ(shown.contains(tuning->text()), c.cut) << c.name << ": " << shown.toStdString();
        QToolTip::hideText();
    }
}

TEST_F(MainWindowTest, MenuKeysWorkWhileTheSearchFieldHasFocus) {
    MainContent& w = window();
    std::vector<CommandId> performed;
    for (CommandId id : {CommandId::exportCSV, CommandId::addFiles, CommandId::find}) {
        auto* action = new QAction(&w);  // as the menu bar binds them
        action->setShortcuts(command(id).keys);
        QObject::connect(action, &QAction::triggered, [&performed, id] { performed.push_back(id); });
        w.addAction(action);
    }
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // A desktop line edit claims Ctrl+E (end of line) and other letters; the
    // test platform's key scheme does not, so this stands in for it.
    struct DesktopLineEdit : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::ShortcutOverride) {
                const auto* key = static_cast<QKeyEvent*>(event);
                if (key->modifiers() == Qt::ControlModifier && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z)
                    event->accept();
            }
            return false;
        }
    } desktop;
    w.searchField()->installEventFilter(&desktop);
    w.searchField()->setFocus();
    QTest::keyClicks(w.searchField(), QStringLiteral("tro"));
    // Ctrl+E is the field's end of line on this desktop; the command comes first.
    QTest::keyClick(w.searchField(), Qt::Key_E, Qt::ControlModifier);
    QTest::keyClick(w.searchField(), Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(w.searchField(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(performed, (std::vector<CommandId>{CommandId::exportCSV, CommandId::addFiles, CommandId::find}));
    EXPECT_EQ(w.searchField()->text(), QStringLiteral("tro"));
    // Keys no command owns stay the field's: Ctrl+A selects what was typed.
    QTest::keyClick(w.searchField(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w.searchField()->selectedText(), QStringLiteral("tro"));
    EXPECT_EQ(performed.size(), 3u);
}

TEST_F(MainWindowTest, AShutSidebarKeepsItsHandleAndComesBack) {
    addFiles({"a.wav", "b.wav"});
    model->setMode(ViewMode::detail);
    MainContent& w = window();
    w.show();
    auto* split = w.findChild<QSplitter*>();
    ASSERT_NE(split, nullptr);
    ASSERT_TRUE(w.layoutState().sidebarShown());
    EXPECT_GT(split->sizes().value(0), 0);

    // Shut, as a drag of the handle to the edge or View → Hide Sidebar leaves it.
    w.layoutState().setSidebarShown(false);
    QCoreApplication::processEvents();  // the splitter places its handles on its next layout
    EXPECT_EQ(split->sizes().value(0), 0);
    EXPECT_TRUE(split->handle(1)->isVisible());  // there to drag it out again
    EXPECT_FALSE(w.sidebar()->isVisible());

    w.layoutState().setSidebarShown(true);
    EXPECT_GE(split->sizes().value(0), 200);
    EXPECT_TRUE(w.sidebar()->list()->isVisible());

    // With no files there is nothing to bring out: no handle either.
    QSet<QUuid> all;
    for (const auto& track : list().tracks()) all.insert(track->id());
    model->remove(all, QStringLiteral("Clear List"));
    EXPECT_FALSE(w.layoutState().sidebarShown());
    QCoreApplication::processEvents();  // the splitter places its handles on its next layout
    EXPECT_FALSE(split->handle(1)->isVisible());
}

TEST_F(MainWindowTest, SidebarRowsNeverScrollSideways) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back("track " + std::to_string(i) + ".wav");
    names.push_back("intro.wav");
    addFiles(names);
    model->setMode(ViewMode::detail);
    MainContent& w = window();
    w.show();
    QListView* sidebar = w.sidebar()->list();
    // A search that leaves a few rows hides the vertical scroll bar; clearing
    // it brings the bar back over rows measured without it.
    for (const char* query : {"intro", "", "track 1", ""}) {
        model->setQuery(QString::fromUtf8(query));
        QCoreApplication::processEvents();
        EXPECT_FALSE(sidebar->horizontalScrollBar()->isVisible()) << query;
        // Each row still spans the list, so its trailing link and label stay in sight.
        EXPECT_EQ(sidebar->visualRect(sidebar->model()->index(0, 0)).width(), sidebar->viewport()->width()) << query;
    }
}

// Painting the rows reads the key notation, and opens no settings file for
// it: a FIFO swapped in for the settings file as the list scrolls is never
// met there (it is neither waited on nor set aside).
TEST_F(MainWindowTest, PaintingRowsOpensNoSettingsFile) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("track " + std::to_string(i) + ".wav");
    addFiles(names);
    Preferences::store(Preferences::keyNotationKey, QStringLiteral("camelot"));
    Sidebar sidebar(*model);
    sidebar.resize(236, 400);
    sidebar.show();
    QCoreApplication::processEvents();
    const std::filesystem::path file = QSettings().fileName().toStdString();
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    FifoRescue rescue(file);
    QScrollBar& scroll = *sidebar.list()->verticalScrollBar();
    ASSERT_GT(scroll.maximum(), 0);
    for (int step = 0; step <= 4; ++step) {
        scroll.setValue(scroll.maximum() * step / 4);
        sidebar.list()->viewport()->repaint();
    }
    EXPECT_EQ(Preferences::keyNotation(), KeyNotation::camelot);
    EXPECT_FALSE(rescue.rescued()) << "the rows waited on the FIFO";
    EXPECT_TRUE(std::filesystem::is_fifo(file)) << "the rows looked at the settings file";
    std::filesystem::remove(file);
    QSettings().remove(QLatin1String(Preferences::keyNotationKey));
}

// The empty list's words stand whole and centred on the list at each width
// the sidebar may take, and follow it as it widens and narrows again.
TEST_F(MainWindowTest, EmptySidebarWordsStayWholeAndCentred) {
    Sidebar sidebar(*model);
    const auto labels = sidebar.findChildren<QLabel*>();
    const auto found = std::find_if(labels.begin(), labels.end(), [](const QLabel* label) {
        return label->text() == QStringLiteral("Files you drop appear here");
    });
    ASSERT_NE(found, labels.end());
    const QLabel& words = **found;
    sidebar.show();
    struct Case {
        const char* name;
        int width;
    };
    const Case cases[] = {{"least", 200}, {"ideal", 236}, {"greatest", 320}, {"least again", 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sidebar.resize(c.width, 500);
        QCoreApplication::processEvents();
        ASSERT_TRUE(words.isVisible());
        const QWidget& list = *sidebar.list()->viewport();
        const QRect at(words.mapTo(&list, QPoint(0, 0)), words.size());
        EXPECT_GE(at.width(), QFontMetrics(words.font()).horizontalAdvance(words.text())) << "cut";
        EXPECT_GE(at.left(), 0);
        EXPECT_LE(at.right(), list.width() - 1);
        EXPECT_NEAR(at.left() + at.width() / 2.0, list.width() / 2.0, 1.0) << "off-centre";
    }
}

TEST_F(MainWindowTest, DropsTakeLocalFilesAndRefuseTheRest) {
    const auto file = writeWav(root / "dropped.wav", 0.5, 8000, 440, 0.0);
    MainContent& w = window();
    struct Case {
        const char* name;
        QList<QUrl> urls;
        bool accepted;
        std::size_t listed;
    };
    const Case cases[] = {
        {"web link", {QUrl(QStringLiteral("https://example.com/a.wav"))}, false, 0},
        {"empty", {}, false, 0},
        {"mixed",
         {QUrl(QStringLiteral("https://example.com/a.wav")),
          QUrl::fromLocalFile(QString::fromStdString(file.string()))},
         true,
         1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(w.acceptDrop(c.urls), c.accepted) << c.name;
        EXPECT_TRUE(eventually([&] { return list().tracks().size() == c.listed; })) << c.name;
    }
    EXPECT_FALSE(w.searchField()->acceptDrops());
}

TEST_F(MainWindowTest, HeaderClicksAndColumns) {
    const auto tracks = addFiles({"a.wav", "b.wav"});
    model->setMode(ViewMode::table);
    MainContent& w = window();
    ResultsTable& table = *w.table();
    const int bpm = int(WindowTexts::ResultColumn::bpm);
    const int delivery = int(WindowTexts::ResultColumn::delivery);
    struct Step {
        int section;
        TableSort expected;
    };
    model->setTableSort({TableSort::Column::name, true});
    const Step steps[] = {
        {bpm, {TableSort::Column::bpm, true}},
        {bpm, {TableSort::Column::bpm, false}},
        {delivery, {TableSort::Column::bpm, false}},
        {int(WindowTexts::ResultColumn::name), {TableSort::Column::name, true}},
    };
    for (const Step& step : steps) {
        table.headerClicked(step.section);
        EXPECT_EQ(model->tableSort(), step.expected) << step.section;
    }
    model->setTableSort({TableSort::Column::added, false});
    EXPECT_EQ(table.sortButton()->text(), QStringLiteral("Sort: Date Added"));
    EXPECT_EQ(table.rows()->track(0), tracks[1]);  // newest first
    const auto orderTexts = table.sortButton()->menu()->actions();
    EXPECT_TRUE(std::any_of(orderTexts.begin(), orderTexts.end(),
                            [](QAction* a) { return a->text() == QStringLiteral("Newest First"); }));

    table.setColumnHidden(WindowTexts::ResultColumn::truePeak, true);
    table.setColumnHidden(WindowTexts::ResultColumn::name, true);
    ResultsTable another(*model);
    EXPECT_TRUE(another.view()->isColumnHidden(int(WindowTexts::ResultColumn::truePeak)));
    EXPECT_FALSE(another.view()->isColumnHidden(int(WindowTexts::ResultColumn::name)));
    EXPECT_TRUE(another.view()->isColumnHidden(int(WindowTexts::ResultColumn::plr)));  // hidden by default
}

// Each column keeps its minimum width and its title whole beside the sort
// arrow; the width the columns leave goes to the name.
TEST_F(MainWindowTest, ResultColumnsHoldTheirWidthsAndTheNameTakesTheRest) {
    using C = WindowTexts::ResultColumn;
    struct Column {
        C column;
        int minimum;
    };
    const Column minimums[] = {
        {C::name, 120},    {C::camelot, 58}, {C::key, 72},    {C::bpm, 54},      {C::loudness, 72}, {C::range, 50},
        {C::truePeak, 72}, {C::length, 44},  {C::format, 70}, {C::delivery, 60}, {C::plr, 50},      {C::tuning, 44},
    };
    addFiles({"a.wav", "b.wav"});
    model->setMode(ViewMode::table);
    MainContent& w = window();
    ResultsTable& table = *w.table();
    w.show();
    QHeaderView* header = table.view()->horizontalHeader();
    const auto title = [&](int c) { return header->model()->headerData(c, Qt::Horizontal).toString(); };
    // The room the header leaves a title beside its sort arrow, as it draws them.
    const auto labelWidth = [&](int c) {
        QStyleOptionHeader option;
        option.initFrom(header);
        option.rect = QRect(0, 0, header->sectionSize(c), header->height());
        option.orientation = Qt::Horizontal;
        option.state |= QStyle::State_Horizontal;
        option.text = title(c);
        option.sortIndicator = QStyleOptionHeader::SortDown;
        return header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header).width();
    };
    for (const Column& c : minimums) table.setColumnHidden(c.column, false);
    for (const Column& c : minimums) {
        const int section = int(c.column);
        SCOPED_TRACE(title(section).toStdString());
        EXPECT_GE(labelWidth(section), header->fontMetrics().horizontalAdvance(title(section)));
        if (c.column != C::camelot) header->resizeSection(section, 10);
        EXPECT_GE(header->sectionSize(section), c.minimum);
        EXPECT_GE(labelWidth(section), header->fontMetrics().horizontalAdvance(title(section)));
    }

    // Wide, the name takes the spare width and the last column keeps its own.
    table.setColumnHidden(C::plr, true);
    table.setColumnHidden(C::tuning, true);
    const int delivery = int(C::delivery);
    header->resizeSection(delivery, 78);
    w.resize(1600, 700);
    QCoreApplication::processEvents();
    const QWidget* viewport = table.view()->viewport();
    EXPECT_EQ(header->sectionSize(delivery), 78);
    EXPECT_EQ(header->sectionViewportPosition(delivery) + 78, viewport->width());
    const int wideName = header->sectionSize(int(C::name));
    EXPECT_GT(wideName, 500);
    // Narrow, it keeps its minimum and the table scrolls sideways.
    w.resize(760, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(header->sectionSize(int(C::name)), 120);
    EXPECT_GT(header->sectionViewportPosition(delivery) + 78, viewport->width());
}

TEST_F(MainWindowTest, HeaderArrowPointsTheWayOfTheSortButton) {
    addFiles({"a.wav", "b.wav"});
    model->setMode(ViewMode::table);
    MainContent& w = window();
    w.show();
    QHeaderView* header = w.table()->view()->horizontalHeader();
    const int name = int(WindowTexts::ResultColumn::name);
    // Whether the arrow drawn at the right end of the Name title narrows upwards
    // (the ink is whatever stands out from the header's own fill).
    const auto pointsUp = [&]() -> std::optional<bool> {
        const QImage image = header->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (qEnvironmentVariableIsSet("BRIMTONE_SCREENSHOTS"))
            image.save(qEnvironmentVariable("BRIMTONE_SCREENSHOTS") + QStringLiteral("/header.png"));
        const int right = header->sectionViewportPosition(name) + header->sectionSize(name) - 1;
        const QColor background = image.pixelColor(right - 2, 1);
        std::vector<int> litPerRow;
        for (int y = 0; y < image.height(); ++y) {
            int lit = 0;
            for (int x = std::max(right - 24, 0); x < right - 1; ++x)
                lit += std::abs(image.pixelColor(x, y).lightnessF() - background.lightnessF()) > 0.25 ? 1 : 0;
            if (lit > 0 && lit < 16)  // a line across the whole header is its border, not the arrow
                litPerRow.push_back(lit);
        }
        if (litPerRow.size() < 2) return std::nullopt;
        return litPerRow.front() < litPerRow.back();
    };
    struct Case {
        bool ascending;
        const char* symbol;
        bool up;
    };
    for (const Case c : {Case{true, "arrow.up", true}, Case{false, "arrow.down", false}}) {
        model->setTableSort({TableSort::Column::name, c.ascending});
        EXPECT_EQ(pointsUp(), std::optional<bool>(c.up)) << c.symbol;
    }
}

TEST_F(MainWindowTest, CountsSearchAndPlaceholder) {
    addFiles({"intro.wav", "outro.wav", "drop.wav"});
    model->setMode(ViewMode::table);
    MainContent& w = window();
    EXPECT_EQ(w.sidebar()->countText(), QStringLiteral("3 files"));
    EXPECT_EQ(w.table()->countText(), QStringLiteral("3 files"));
    EXPECT_TRUE(w.table()->showAllButton()->isHidden());
    // The count reads quieter than the rows below it.
    const auto labels = w.table()->findChildren<QLabel*>();
    const auto count = std::find_if(labels.begin(), labels.end(),
                                    [&](QLabel* label) { return label->text() == w.table()->countText(); });
    ASSERT_NE(count, labels.end());
    (*count)->ensurePolished();
    EXPECT_EQ((*count)->palette().color(QPalette::WindowText), Theme::secondary());
    EXPECT_EQ(w.searchField()->placeholderText(), QStringLiteral("Name, key, Camelot or BPM"));
    model->setQuery(QStringLiteral("tro"));
    EXPECT_EQ(w.sidebar()->countText(), QStringLiteral("2 of 3"));
    EXPECT_EQ(w.table()->countText(), QStringLiteral("2 of 3"));
    EXPECT_FALSE(w.table()->showAllButton()->isHidden());
    model->setQuery(QStringLiteral("nothing"));
    EXPECT_FALSE(w.table()->placeholder()->isHidden());
    EXPECT_TRUE(w.table()->placeholder()->text().contains(QStringLiteral("nothing")));
    w.table()->showAllButton()->click();
    EXPECT_EQ(model->query(), QString());
    EXPECT_EQ(w.table()->countText(), QStringLiteral("3 files"));
}

TEST_F(MainWindowTest, DeleteOnThreeRowsIsOneUndoStep) {
    const auto tracks = addFiles({"a.wav", "b.wav", "c.wav", "d.wav"});
    model->setMode(ViewMode::table);
    MainContent& w = window();
    list().setSelection(ids({tracks[0], tracks[1], tracks[2]}));
    EXPECT_TRUE(w.handleKey(Qt::Key_Delete));
    EXPECT_EQ(list().tracks().size(), 1u);
    EXPECT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.undoText(), QStringLiteral("Remove from List"));
    undo.undo();
    EXPECT_EQ(list().tracks().size(), 4u);
}

TEST_F(MainWindowTest, DeleteDuringASearchRemovesOnlyTheRowsInSight) {
    const auto tracks = addFiles({"intro.wav", "verse.wav", "outro.wav"});
    const QUuid verse = tracks[1]->id();
    model->setMode(ViewMode::detail);
    MainContent& w = window();
    w.show();
    QListView* sidebar = w.sidebar()->list();
    sidebar->setFocus();
    sidebar->selectAll();
    EXPECT_EQ(list().selection(), ids({tracks[0], tracks[1], tracks[2]}));
    model->setQuery(QStringLiteral("verse"));
    ASSERT_EQ(sidebar->model()->rowCount(), 1);
    EXPECT_EQ(list().selection().size(), 3);  // the hidden rows stay selected

    QTest::keyClick(sidebar, Qt::Key_Delete);
    ASSERT_EQ(list().tracks().size(), 2u);
    EXPECT_EQ(list().track(verse), nullptr);
    EXPECT_EQ(undo.undoText(), QStringLiteral("Remove from List"));

    // Nothing in sight is selected: the key removes nothing.
    model->setQuery(QStringLiteral("nothing"));
    EXPECT_FALSE(w.handleKey(Qt::Key_Delete));
    EXPECT_EQ(list().tracks().size(), 2u);
}

TEST_F(MainWindowTest, TrackMenuEnablement) {
    const auto tracks = addFiles({"a.wav", "b.wav"});
    analysed(tracks[0]);
    tracks[1]->setState(Track::Missing{});
    auto texts = [&](const QSet<QUuid>& set) {
        std::unique_ptr<QMenu> menu(makeTrackMenu(*model, set, nullptr));
        QStringList out;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                out << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
        return out;
    };
    EXPECT_EQ(texts({}),
              (QStringList{"Copy Readings (off)", "Show in Folder (off)", "Analyse Again", "Remove from List"}));
    EXPECT_EQ(texts(ids({tracks[1]})), (QStringList{"Locate…", "Copy Readings (off)", "Show in Folder (off)",
                                                    "Analyse Again", "Remove from List"}));
    EXPECT_EQ(texts(ids({tracks[0], tracks[1]})),
              (QStringList{"Copy Readings", "Show in Folder", "Analyse Again", "Remove from List"}));
}

TEST_F(MainWindowTest, SavedCsvNoticeCountsTheRowsWritten) {
    const auto tracks = addFiles({"a.wav", "b.wav", "c.wav"});
    for (Track* track : tracks) analysed(track);
    MainContent& w = window();
    savedTo = root / "out.csv";
    model->setQuery(QStringLiteral("b"));  // "a" would also find the key, A minor
    model->setExporting(true);
    EXPECT_FALSE(model->isExporting());
    QFile csv(QString::fromStdString(savedTo->string()));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().count("\r\n"), 2);  // header and one row
    EXPECT_EQ(list().notice(), QStringLiteral("Saved 1 of 3 files."));
    EXPECT_EQ(list().noticeFile(), savedTo);
    (void)w;
}

TEST_F(MainWindowTest, SidebarRowsCarryDuplicateLabels) {
    MainContent& w = window();
    addFiles({"live/song.wav", "studio/song.wav", "other.wav"});
    const auto find = [&](const std::filesystem::path& file) {
        for (const auto& track : list().tracks())
            if (track->url() == root / file) return track.get();
        return static_cast<Track*>(nullptr);
    };
    const std::vector<Track*> tracks{find("live/song.wav"), find("studio/song.wav"), find("other.wav")};
    ASSERT_TRUE(tracks[0] && tracks[1] && tracks[2]);
    TrackRowsModel& rows = *w.sidebar()->rows();
    const auto label = [&](const Track* track) {
        return rows.index(rows.rowOf(track), 0).data(TrackRowsModel::labelRole);
    };
    EXPECT_EQ(label(tracks[0]).toString(), QStringLiteral("live"));
    EXPECT_EQ(label(tracks[1]).toString(), QStringLiteral("studio"));
    EXPECT_FALSE(label(tracks[2]).isValid());

    // Once the clash is gone the label goes with it.
    model->remove(ids({tracks[1]}), QStringLiteral("Remove"));
    EXPECT_EQ(rows.rowCount(), 2);
    EXPECT_FALSE(label(tracks[0]).isValid());
}

TEST_F(MainWindowTest, FeedbackSheetFollowsTheModelsFlag) {
    MainContent& w = window();
    const auto tracks = addFiles({"a.wav", "b.wav"});
    list().setSelection(ids({tracks[0]}));

    // The command's rule: one analysed file selected makes it a wrong reading.
    model->openFeedback();
    FeedbackSheet* sheet = w.feedbackSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    const FeedbackSheetModel::Opening opening = feedbackOpening(*model);
    EXPECT_EQ(opening.kind, FeedbackKind::reading);
    EXPECT_FALSE(opening.crash.has_value());
    ASSERT_EQ(opening.selectedTracks.size(), 1u);
    EXPECT_EQ(opening.selectedTracks.front().url, tracks[0]->url());
    EXPECT_TRUE(opening.selectedTracks.front().stored.has_value());
    EXPECT_EQ(opening.tracks.size(), 2u);

    // Asking again while it is up raises no second sheet.
    model->openFeedback(FeedbackKind::idea);
    EXPECT_EQ(w.feedbackSheet(), sheet);

    sheet->reject();
    EXPECT_FALSE(model->isSendingFeedback());
    EXPECT_EQ(w.feedbackSheet(), nullptr);
    model->openFeedback(FeedbackKind::idea);
    ASSERT_NE(w.feedbackSheet(), nullptr);
    EXPECT_EQ(feedbackOpening(*model).kind, FeedbackKind::idea);
}

TEST_F(MainWindowTest, EachShowingOfTheFeedbackSheetStartsAfresh) {
    LoopbackService service(201);
    feedbackBase = service.base();
    MainContent& w = window();
    const auto visibleLabel = [&](const QString& text) {
        const auto labels = w.feedbackSheet()->findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(),
                           [&](QLabel* l) { return l->isVisible() && l->text() == text; });
    };
    const auto messageBox = [&] {
        const auto boxes = w.feedbackSheet()->findChildren<QPlainTextEdit*>();
        const auto shown = std::find_if(boxes.begin(), boxes.end(),
                                        [](QPlainTextEdit* box) { return box->isVisible() && !box->isReadOnly(); });
        return shown == boxes.end() ? nullptr : *shown;
    };
    const auto typed = [&] { return messageBox() ? messageBox()->toPlainText() : QStringLiteral("(no box)"); };

    // Sent, then closed with Done: the next showing is a new form.
    model->openFeedback(FeedbackKind::idea);
    ASSERT_NE(w.feedbackSheet(), nullptr);
    ASSERT_NE(messageBox(), nullptr);
    QTest::keyClicks(messageBox(), QStringLiteral("A darker report"));
    w.feedbackSheet()->findChild<QPushButton*>(QStringLiteral("send"))->click();
    ASSERT_TRUE(eventually([&] { return visibleLabel(QStringLiteral("Thank you")); }));
    EXPECT_EQ(service.bodies().size(), 1u);
    w.feedbackSheet()->findChild<QPushButton*>(QStringLiteral("done"))->click();
    EXPECT_EQ(w.feedbackSheet(), nullptr);

    model->openFeedback(FeedbackKind::idea);
    ASSERT_NE(w.feedbackSheet(), nullptr);
    EXPECT_TRUE(visibleLabel(QStringLiteral("Send Feedback")));
    EXPECT_FALSE(visibleLabel(QStringLiteral("Thank you")));
    EXPECT_EQ(typed(), QString());

    // Cancelled with text typed: the text does not come back either.
    QTest::keyClicks(messageBox(), QStringLiteral("Half a thought"));
    w.feedbackSheet()->reject();
    model->openFeedback(FeedbackKind::idea);
    ASSERT_NE(w.feedbackSheet(), nullptr);
    EXPECT_EQ(typed(), QString());
}

}  // namespace brimtone::test

namespace brimtone::test {

TEST_F(MainWindowTest, ClicksInTheListAndTheTableShareTheSelection) {
    const auto tracks = addFiles({"a.wav", "b.wav"});
    model->setMode(ViewMode::detail);
    MainContent& w = window();
    w.show();
    QListView* sidebar = w.sidebar()->list();
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {},
                      sidebar->visualRect(sidebar->model()->index(1, 0)).center());
    EXPECT_EQ(list().selection(), ids({tracks[1]}));
    QTableView* table = w.table()->view();
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);
}

// A click selects among the rows in sight only: a file the search hides does
// not stay selected behind the clicked row, in the list as in the table.
TEST_F(MainWindowTest, ClicksDuringASearchSelectOnlyRowsInSight) {
    struct Click {
        int row;  // among the rows the search shows
        Qt::KeyboardModifiers modifiers;
    };
    struct Case {
        const char* name;
        std::vector<int> selectedBefore;  // of the whole list
        std::vector<Click> clicks;
        std::vector<int> selectedAfter;
    };
    // The list: intro, Bb opus, Bb tune; the search "Bb" shows rows 0 and 1 of 1 and 2.
    const Case cases[] = {
        {"a click", {0}, {{0, Qt::NoModifier}}, {1}},
        {"Ctrl adds to the rows in sight", {0, 2}, {{0, Qt::ControlModifier}}, {1, 2}},
        {"Shift runs from the clicked row", {0}, {{0, Qt::NoModifier}, {1, Qt::ShiftModifier}}, {1, 2}},
    };
    const auto tracks = addFiles({"intro.wav", "Bb opus.wav", "Bb tune.wav"});
    MainContent& w = window();
    w.show();
    for (const ViewMode mode : {ViewMode::detail, ViewMode::table}) {
        model->setMode(mode);
        QAbstractItemView* view =
            mode == ViewMode::detail ? static_cast<QAbstractItemView*>(w.sidebar()->list()) : w.table()->view();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode == ViewMode::detail ? " in the list" : " in the table"));
            model->setQuery({});
            QSet<QUuid> before;
            for (int i : c.selectedBefore) before.insert(tracks[size_t(i)]->id());
            list().setSelection(before);
            model->setQuery(QStringLiteral("Bb"));
            ASSERT_EQ(view->model()->rowCount(), 2);
            for (const Click& click : c.clicks)
                QTest::mouseClick(view->viewport(), Qt::LeftButton, click.modifiers,
                                  view->visualRect(view->model()->index(click.row, 0)).center());
            QSet<QUuid> after;
            for (int i : c.selectedAfter) after.insert(tracks[size_t(i)]->id());
            EXPECT_EQ(list().selection(), after);
        }
    }
}

}  // namespace brimtone::test

namespace brimtone::test {

// Select All, then a Ctrl+click on one row: that file leaves the selection
// wholly, in the list as in the table, so the page counts it out and Delete
// leaves it listed; after a search, and after a launch that restored the
// selection, alike.
TEST_F(MainWindowTest, ACtrlClickAfterSelectAllLeavesTheClickedFileOut) {
    enum class Start { selectAll, searchThenSelectAll, restored };
    struct Case {
        const char* name;
        Start start;
        int shown;  // rows in sight, all selected before the click
    };
    const Case cases[] = {
        {"Select All", Start::selectAll, 4},
        {"a search, then Select All", Start::searchThenSelectAll, 3},
        {"a restored selection", Start::restored, 4},
    };
    const auto tracks = addFiles({"intro.wav", "Bb one.wav", "Bb two.wav", "Bb three.wav"});
    MainContent& w = window();
    w.show();
    for (const ViewMode mode : {ViewMode::detail, ViewMode::table}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode == ViewMode::detail ? " in the list" : " in the table"));
            model->setMode(mode);
            model->setQuery({});
            list().setSelection({});
            QAbstractItemView* view =
                mode == ViewMode::detail ? static_cast<QAbstractItemView*>(w.sidebar()->list()) : w.table()->view();
            switch (c.start) {
            case Start::selectAll: QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier); break;
            case Start::searchThenSelectAll:
                model->setQuery(QStringLiteral("Bb"));
                QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
                break;
            case Start::restored: list().setSelection(ids({tracks[0], tracks[1], tracks[2], tracks[3]})); break;
            }
            ASSERT_EQ(view->model()->rowCount(), c.shown);
            ASSERT_EQ(list().selection().size(), c.shown);

            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              view->visualRect(view->model()->index(1, 0)).center());
            Track* clicked =
                qobject_cast<Track*>(view->model()->index(1, 0).data(TrackRowsModel::trackRole).value<QObject*>());
            ASSERT_NE(clicked, nullptr);
            EXPECT_FALSE(list().selection().contains(clicked->id()));
            EXPECT_EQ(list().selection().size(), c.shown - 1);
            EXPECT_EQ(w.summary()->title(), WindowTexts::summaryTitle(c.shown - 1));

            model->setMode(mode);  // the summary may have taken the page
            QTest::keyClick(view, Qt::Key_Delete);
            EXPECT_EQ(list().tracks().size(), tracks.size() - std::size_t(c.shown - 1));
            EXPECT_NE(list().track(clicked->id()), nullptr);
            undo.undo();
            ASSERT_EQ(list().tracks().size(), tracks.size());
        }
    }
}

}  // namespace brimtone::test

namespace brimtone::test {

// Readings that arrive after the rows were placed place them again: the table
// sorted by tempo puts a file whose analysis ends later where its tempo
// belongs, a search takes in a file whose key now matches, the selected row
// stays selected where the user saw it, and stepping to the next file
// follows the rows as they stand on screen.
TEST_F(MainWindowTest, RowsFollowReadingsAsTheyArrive) {
    const MusicalKey cMinor(0, Mode::minor);  // 5A
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) {
        names.push_back("fill " + std::to_string(i) + ".wav");
        fake.script(names.back(), result(tempo(100 + i), key(MusicalKey(2, Mode::major))));
    }
    fake.script("late.wav", result(tempo(60), key(cMinor)));
    fake.script("later.wav", result(tempo(115.5), key(cMinor)));
    const auto fills = addFiles(names);
    ASSERT_EQ(fills.size(), 30u);
    fake.hold(FakeAnalysis::HoldAt::analyser);
    list().add({writeWav(root / "late.wav", 0.5, 8000, 440, 0.0), writeWav(root / "later.wav", 0.5, 8000, 440, 0.0)});
    ASSERT_TRUE(eventually([&] { return list().tracks().size() == 32 && fake.held() == 2; }));
    Track* late = list().tracks()[30].get();

    model->setTableSort({TableSort::Column::bpm, true});
    model->setMode(ViewMode::table);
    MainContent& w = window();
    w.show();
    QTableView* table = w.table()->view();
    TrackRowsModel& rows = *w.table()->rows();
    const auto topOf = [&](const Track* track) { return table->visualRect(rows.index(rows.rowOf(track), 0)).top(); };
    ASSERT_EQ(rows.rowOf(late), 30) << "without a tempo it sorts last";

    // The arriving tempo sorts first; the selected row moves down a row in
    // the list and stays where it stood on screen.
    list().setSelection(ids({fills[25]}));
    table->scrollTo(rows.index(rows.rowOf(fills[25]), 0));
    const int seenAt = topOf(fills[25]);
    ASSERT_GE(seenAt, 0);
    ASSERT_LT(seenAt, table->viewport()->height());
    fake.release("late.wav");
    EXPECT_TRUE(eventually([&] { return rows.rowOf(late) == 0; }));
    EXPECT_EQ(rows.rowOf(fills[25]), 26);
    EXPECT_EQ(list().selection(), ids({fills[25]}));
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(topOf(fills[25]), seenAt);

    // A search takes in the file whose key arrives to match it, in the list
    // as in the table.
    model->setQuery(QStringLiteral("5A"));
    EXPECT_EQ(w.table()->countText(), QStringLiteral("1 of 32"));
    fake.release("later.wav");
    EXPECT_TRUE(eventually([&] {
        return w.table()->countText() == QStringLiteral("2 of 32") &&
               w.sidebar()->countText() == QStringLiteral("2 of 32");
    }));
    model->setQuery({});

    // Doubled, late.wav's 120 BPM would follow fill 20's; until the rows are
    // placed again, the next file is the one shown below, fill 21.
    list().setSelection(ids({fills[20]}));
    late->setTempoFactor(2);
    ASSERT_EQ(rows.track(rows.rowOf(fills[20]) + 1), fills[21]);
    model->selectFile(+1);
    EXPECT_EQ(list().selection(), ids({fills[21]}));
    EXPECT_TRUE(eventually([&] { return rows.rowOf(late) == rows.rowOf(fills[20]) + 1; }));
    EXPECT_EQ(list().selection(), ids({fills[21]}));
}

}  // namespace brimtone::test

namespace brimtone::test {

// A file renamed while it is analysed takes its new place under the name
// sort and comes into or leaves a search by its new name, in the list as in
// the table.
TEST_F(MainWindowTest, RowsFollowAFileRenamedWhileItIsAnalysed) {
    const auto fills = addFiles({"bravo.wav", "delta.wav", "foxtrot.wav"});
    ASSERT_EQ(fills.size(), 3u);
    fake.hold(FakeAnalysis::HoldAt::analyser);
    list().add({writeWav(root / "alpha.wav", 0.5, 8000, 440, 0.0)});
    ASSERT_TRUE(eventually([&] { return list().tracks().size() == 4 && fake.held() == 1; }));
    Track* analysed = list().tracks()[3].get();
    ASSERT_TRUE(analysed->is<Track::Analyzing>());

    model->setTableSort({TableSort::Column::name, true});
    model->setMode(ViewMode::table);
    MainContent& w = window();
    w.show();
    TrackRowsModel& rows = *w.table()->rows();
    ASSERT_EQ(rows.rowOf(analysed), 0);

    const struct {
        const char* name;
        const char* query;
        const char* renamedTo;
        int row;  // in the table, sorted by name; -1: not shown
        const char* count;
    } steps[] = {
        {"moves down the sort", "", "echo.wav", 2, "4 files"},
        {"leaves a search", "echo", "charlie.wav", -1, "0 of 4"},
        {"comes into a search", "delta", "delta two.wav", 1, "2 of 4"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        model->setQuery(QString::fromUtf8(step.query));
        const auto from = analysed->url();
        ASSERT_EQ(list()
                      .applyRenames({RenamePlan{from, from.parent_path() / step.renamedTo, RenamePlan::Status::ready}})
                      .done.size(),
                  1u);
        ASSERT_TRUE(analysed->is<Track::Analyzing>());
        EXPECT_TRUE(eventually([&] {
            return rows.rowOf(analysed) == step.row && w.table()->countText() == QString::fromUtf8(step.count) &&
                   w.sidebar()->countText() == QString::fromUtf8(step.count);
        })) << rows.rowOf(analysed)
            << " " << w.table()->countText().toStdString();
    }
    model->setQuery({});
    fake.releaseAll();
}

}  // namespace brimtone::test

namespace brimtone::test {

// The Format column shows its longest texts whole at every window width, in
// the font the cells are drawn in.
TEST_F(MainWindowTest, FormatTextsAreReadWhole) {
    const auto withFormat = [](const char* codec, std::optional<int> depth, double rate) {
        AnalysisResult readings = result(tempo(120));
        readings.sampleRate = rate;
        readings.format = SourceFormat{codec, depth, false, depth.has_value()};
        return readings;
    };
    fake.script("vorbis.wav", withFormat("Compressed", std::nullopt, 48000));
    fake.script("ac3.wav", withFormat("Dolby Digital", std::nullopt, 44100));
    fake.script("hires.wav", withFormat("FLAC", 24, 176400));
    fake.script("float.wav", withFormat("AIFF", 32, 352800));
    addFiles({"vorbis.wav", "ac3.wav", "hires.wav", "float.wav"});
    model->setMode(ViewMode::table);
    MainContent& w = window();
    w.show();
    QTableView* table = w.table()->view();
    const int format = int(WindowTexts::ResultColumn::format);
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    for (const int width : {760, 1000, 1600}) {
        w.resize(width, 700);
        QCoreApplication::processEvents();
        const int room = table->horizontalHeader()->sectionSize(format) - 2 * margin;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QString text = table->model()->index(row, format).data().toString();
            SCOPED_TRACE(text.toStdString() + " at " + std::to_string(width));
            EXPECT_LE(std::ceil(QFontMetricsF(table->font()).horizontalAdvance(text)), room);
        }
    }
}

}  // namespace brimtone::test

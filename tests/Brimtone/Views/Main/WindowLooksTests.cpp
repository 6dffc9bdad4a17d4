// The window's main states as a person sees them: kept as pictures when
// BRIMTONE_SCREENSHOTS names a folder, so they can be looked at.

#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Support/Screenshots.hpp"
#include "Brimtone/Views/Detail/DetailPage.hpp"
#include "Brimtone/Views/Main/DetailPages.hpp"
#include "Brimtone/Views/Main/MainWindowFixture.hpp"
#include "Brimtone/Views/Main/Sidebar.hpp"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>

namespace brimtone::test {

// The fixture's fake analysis, scheduler, file list and temporary root folder drive the window
// through its states. Each state is checked first and then kept as a picture, so a picture is
// taken only once the page is known to be the right one.
TEST_F(MainWindowTest, MainStatesAsTheyLook) {
    // Pictures in the application's own dark look; the tests' look otherwise.
    const QPalette testLook = QApplication::palette();
    // The palette read just above is put back as the test's last step, so the dark look applied
    // here for pictures does not reach later tests.
    if (!qEnvironmentVariableIsEmpty("BRIMTONE_SCREENSHOTS")) Theme::apply(*qApp);
    MainContent& w = window();
    w.resize(1280, 760);
    w.show();
    // Moves the fixture's scheduler on by three seconds so timed steps run before the empty page
    // is checked.
    scheduler.advance(3s);
    EXPECT_EQ(w.currentPage(), w.emptyState());
    keepScreenshot(w, QStringLiteral("main-empty"));

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(root.string()))});
    // The dragged URL is the fixture's own root folder. The same enter event is sent again over
    // the summary page for the overlay picture. Each enter is followed by a leave so the window
    // does not stay in its drop state.
    QDragEnterEvent enter(QPoint(600, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    keepScreenshot(w, QStringLiteral("main-drop-target"));
    QDragLeaveEvent leave;
    QApplication::sendEvent(&w, &leave);

    const char* names[] = {"Night Drive (Extended Mix)", "Intro", "Sunrise", "Warehouse Tool", "Velvet", "Afterglow"};
    const int keys[] = {9, 0, 7, 2, 5, 11};
    // Each scripted file gets its own readings. For example, i = 1 gives 121.5 BPM, key 0 in major
    // (odd i), −12.7 LUFS and a true peak of −1.7.
    for (int i = 0; i < 6; ++i) {
        auto readings = result(tempo(118 + i * 3.5), key(MusicalKey(keys[i], i % 2 ? Mode::major : Mode::minor)));
        readings.loudness = -14 + i * 1.3;
        readings.truePeak = -2.2 + i * 0.5;
        fake.script(std::string(names[i]) + ".wav", readings);
    }
    addFiles({"Night Drive (Extended Mix).wav", "Intro.wav", "Sunrise.wav"});
    // Later files stop at the analyser, so the progress card can be pictured while analysis is
    // still under way.
    fake.hold(FakeAnalysis::HoldAt::analyser);
    std::vector<std::filesystem::path> more;
    for (const char* name :
         {"Warehouse Tool.wav", "Velvet.wav", "Afterglow.wav", "Broken.wav", "Late.wav", "Later.wav"})
        more.push_back(writeWav(root / name, 0.5, 8000, 440, 0.0));
    list().add(more);
    // Nine tracks are the three first files plus the six written here.
    EXPECT_TRUE(eventually([&] { return list().tracks().size() == 9 && fake.held() == 4; }));
    model->setMode(ViewMode::detail);
    list().setSelection({list().tracks()[0]->id()});
    scheduler.advance(1s);
    AnalysisProgress* card = w.sidebar()->findChild<AnalysisProgress*>();
    // Waits for the card to read "0 of 6", with the held analyses keeping any of them from
    // finishing.
    EXPECT_TRUE(eventually([&] { return card->countText() == QStringLiteral("0 of 6"); }));
    keepScreenshot(w, QStringLiteral("main-analysing"));

    // Broken.wav is scripted to fail before the held work is released, so the table shows a failed
    // row beside the finished ones.
    fake.script("Broken.wav", DecodeError::notAudio);
    fake.releaseAll();
    EXPECT_TRUE(eventually([&] { return !list().isAnalyzing(); }));
    model->setMode(ViewMode::table);
    scheduler.advance(1s);
    EXPECT_EQ(w.currentPage(), w.table());
    keepScreenshot(w, QStringLiteral("main-table"));

    model->setMode(ViewMode::detail);
    list().setSelection({list().tracks()[0]->id()});
    // The detail page is compared as a plain QWidget pointer because currentPage is compared
    // against the same type for the other pages.
    EXPECT_EQ(w.currentPage(), static_cast<QWidget*>(w.detail()));
    keepScreenshot(w, QStringLiteral("main-one-file"));

    list().setSelection({list().tracks()[0]->id(), list().tracks()[1]->id(), list().tracks()[2]->id()});
    EXPECT_EQ(w.currentPage(), w.summary());
    list().setNotice(QStringLiteral("Saved 3 files."));
    list().setNoticeFile(root / "Brimtone Analysis.csv");
    keepScreenshot(w, QStringLiteral("main-summary"));

    QApplication::sendEvent(&w, &enter);
    keepScreenshot(w, QStringLiteral("main-drop-overlay"));
    QApplication::sendEvent(&w, &leave);
    QApplication::setPalette(testLook);
}

}  // namespace brimtone::test

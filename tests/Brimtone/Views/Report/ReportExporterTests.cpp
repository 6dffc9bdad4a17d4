// Saving a report from tracks: the suggested name, the paper of the region,
// the readings as they are when the user confirms, and what the notice says.
#include "Brimtone/Model/LibraryFixture.hpp"
#include "Brimtone/Model/Results.hpp"
#include "Brimtone/Model/Track.hpp"
#include "Brimtone/Support/Printers.hpp"
#include "Brimtone/Views/Report/ReportExporter.hpp"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace brimtone {
namespace {

namespace fs = std::filesystem;

// Tracks are built in memory with a finished reading. The environment is made of fakes: it records
// each suggested file name, answers with chosen, and fixes the region, the time and the version.
class ReportExporterTest : public test::LibraryFixture {
protected:
    void SetUp() override { make(); }

    std::unique_ptr<Track> analysedTrack(const std::string& name) {
        auto track = std::make_unique<Track>(root / name, 1000);
        track->setState(Track::Done{test::result(test::tempo(128), test::key(MusicalKey(9, Mode::minor)))});
        return track;
    }

    ReportExporter::Environment environment(std::function<void()> whileAsking = {}) {
        ReportExporter::Environment e;
        // Records what the save panel would suggest, then runs whileAsking as if the user were
        // still choosing. It returns chosen, where an empty optional stands for a cancel.
        e.chooseFile = [this, whileAsking](const QString& suggested) -> std::optional<QString> {
            suggestions.push_back(suggested);
            if (whileAsking) whileAsking();
            return chosen;
        };
        // Read when called, so setting region between rows changes the paper of the next export.
        e.region = [this] { return region; };
        e.now = [] { return QDateTime(QDate(2026, 3, 14), QTime(9, 30)); };
        e.version = QStringLiteral("2.0");
        return e;
    }

    QString pdfInfo(const QString& path) const {
        QProcess process;
        process.start(QStringLiteral("pdfinfo"), {path});
        // Waits up to 30 seconds and keeps only standard output; if pdfinfo does not run, the text
        // is empty and the caller's checks fail.
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    std::optional<QString> chosen;
    QString region;
    std::vector<QString> suggestions;
};

// One track suggests its own name minus the last extension, so "Opening Night.final.wav" keeps
// ".final"; two or more get the generic name. US gets Letter, 612 by 792 points, while DE and an
// empty region get A4, 595 by 842.
TEST_F(ReportExporterTest, SuggestsANameAndSavesOnTheRegionsPaper) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed";
    auto one = analysedTrack("Opening Night.final.wav");
    auto two = analysedTrack("Second Wind.wav");
    const struct {
        QString region;
        std::vector<Track*> tracks;
        QString suggested;
        QString size;
        QString title;
    } rows[] = {
        {QStringLiteral("US"),
         {one.get()},
         QStringLiteral("Opening Night.final \u2013 Brimtone Report.pdf"),
         QStringLiteral("612 x 792"),
         QStringLiteral("Opening Night.final \u2013 Brimtone Report")},
        {QStringLiteral("DE"),
         {one.get(), two.get()},
         QStringLiteral("Brimtone Report.pdf"),
         QStringLiteral("595 x 842"),
         QStringLiteral("Brimtone Report")},
        {QString(),
         {two.get(), one.get()},
         QStringLiteral("Brimtone Report.pdf"),
         QStringLiteral("595 x 842"),
         QStringLiteral("Brimtone Report")},
    };
    for (const auto& row : rows) {
        region = row.region;
        // One path per row; for the empty region it is "Report .pdf".
        chosen = folder.filePath(QStringLiteral("Report %1.pdf").arg(row.region));
        suggestions.clear();
        ReportExporter::exportReport(row.tracks, DeliverySpec::streamingMaster, *library, environment());
        ASSERT_EQ(suggestions, std::vector<QString>{row.suggested});
        // The notice names only the file, while noticeFile keeps the full path.
        EXPECT_EQ(library->notice(), QStringLiteral("Report saved: Report %1.pdf").arg(row.region));
        EXPECT_EQ(library->noticeFile(), fs::path(chosen->toStdString()));
        const QString info = pdfInfo(*chosen);
        EXPECT_TRUE(info.contains(QStringLiteral("Page size:       ") + row.size)) << info.toStdString();
        EXPECT_TRUE(info.contains(QStringLiteral("Title:           ") + row.title)) << info.toStdString();
        EXPECT_TRUE(info.contains(QStringLiteral("Creator:         Brimtone 2.0"))) << info.toStdString();
    }
}

// Cancelling still asks once, but posts no notice and leaves no PDF in the root.
TEST_F(ReportExporterTest, CancellingWritesNothingAndSaysNothing) {
    auto one = analysedTrack("a.wav");
    chosen.reset();
    ReportExporter::exportReport({one.get()}, DeliverySpec::streamingMaster, *library, environment());
    EXPECT_EQ(suggestions.size(), 1u);
    EXPECT_FALSE(library->notice());
    for (const auto& entry : fs::directory_iterator(root)) EXPECT_NE(entry.path().extension(), ".pdf") << entry.path();
}

// The panel leaves the list running: readings that are gone by the time the
// user confirms are not reported, and a report left with none is not written.
TEST_F(ReportExporterTest, ReadsTheTracksWhenTheUserConfirms) {
    auto one = analysedTrack("a.wav");
    auto two = analysedTrack("b.wav");
    chosen = folder.filePath(QStringLiteral("Empty.pdf"));
    // While the panel is open, one track goes back to queued and the other is destroyed. With no
    // analysed track left when the user confirms, nothing is written and the notice carries no
    // file.
    ReportExporter::exportReport({one.get(), two.get()}, DeliverySpec::streamingMaster, *library, environment([&] {
                                     one->setState(Track::Queued{});
                                     two.reset();
                                 }));
    EXPECT_FALSE(QFile::exists(*chosen));
    EXPECT_EQ(library->notice(), QStringLiteral("Nothing to report: no analysed files."));
    EXPECT_FALSE(library->noticeFile());
}

}  // namespace
}  // namespace brimtone

/*
 * Exports a PDF report for a set of tracks. Environment supplies the save panel, region, clock and
 * version; exportReport asks for a path, rebuilds the list of tracks that still exist, renders
 * with ReportRenderer and reports through the library's notice. standard wires in the real
 * desktop, and other callers can pass their own functions.
 */
#include "Brimtone/Views/Report/ReportExporter.hpp"

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Model/Library.hpp"
#include "Brimtone/Model/Track.hpp"
#include "Brimtone/Platform/FileDialog.hpp"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QWidget>

namespace brimtone::ReportExporter {

namespace {

QString baseName(const std::filesystem::path& url) {
    return QFileInfo(QString::fromStdString(url.filename().string())).completeBaseName();
}

// The active window, else the main window, else none (an application-modal panel).
QWidget* panelParent() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("library") && window->isVisible()) return window;
    return nullptr;
}

std::optional<QString> chooseWithPanel(const QString& suggestedName) {
    FileDialog dialog(panelParent());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("PDF document (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(suggestedName);
    // Modal to its parent window when it has one, otherwise to the whole application.
    dialog.setWindowModality(dialog.parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    // Cancelling, or accepting with no file selected, counts as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

QString systemRegion() {
    const QLocale::Territory territory = QLocale::system().territory();
    // A locale with no territory yields an empty region rather than a code.
    return territory == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(territory);
}

}  // namespace

Environment Environment::standard() {
    return {chooseWithPanel, systemRegion, [] { return QDateTime::currentDateTime(); },
            BuildInfo::current().shortVersion()};
}

QString suggestedName(const std::vector<Track*>& tracks) {
    // A single null track falls through to the generic name.
    if (tracks.size() == 1 && tracks.front())
        return baseName(tracks.front()->url()) + QStringLiteral(" \u2013 Brimtone Report.pdf");
    return QStringLiteral("Brimtone Report.pdf");
}

std::vector<ReportFile> reportFiles(const std::vector<Track*>& tracks) {
    std::vector<ReportFile> files;
    for (const Track* track : tracks) {
        if (!track) continue;
        auto result = track->result();
        if (!result) continue;
        files.push_back({baseName(track->url()), QString::fromStdString(track->url().filename().string()),
                         track->metadataLine(), std::move(*result)});
    }
    return files;
}

void exportReport(const std::vector<Track*>& tracks, const DeliverySpec& spec, Library& library,
                  const Environment& environment) {
    // The panel runs the event loop: a track may leave the list meanwhile.
    std::vector<QPointer<Track>> watched(tracks.begin(), tracks.end());
    // With no chooser set, the export behaves as if cancelled.
    const auto path = environment.chooseFile ? environment.chooseFile(suggestedName(tracks)) : std::nullopt;
    // An empty path is treated like a cancel.
    if (!path || path->isEmpty()) return;
    std::vector<Track*> remaining;
    // Tracks destroyed while the panel was open become null here; reportFiles skips them.
    for (const QPointer<Track>& track : watched) remaining.push_back(track.data());

    // Missing region or clock functions fall back to an empty region and the current time.
    const QString region = environment.region ? environment.region() : QString();
    const ReportOptions options{ReportRenderer::paperFor(region),
                                environment.now ? environment.now() : QDateTime::currentDateTime(),
                                environment.version};
    const ReportOutcome outcome = ReportRenderer::write(*path, reportFiles(remaining), spec, options);
    // The saved file's path goes with the notice only when the write succeeded.
    library.show(outcome.notice,
                 outcome.saved ? std::optional(std::filesystem::path(path->toStdString())) : std::nullopt);
}

}  // namespace brimtone::ReportExporter

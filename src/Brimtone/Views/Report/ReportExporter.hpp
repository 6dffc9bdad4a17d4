#pragma once
// Saving the PDF report of a set of tracks: a save panel suggests a name,
// the report is made of the tracks' readings as they stand when the user
// confirms, and the library's notice says where it went, or that nothing
// was saved. Paper follows the user's region.

#include "Brimtone/Views/Report/ReportRenderer.hpp"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace brimtone {

class Library;
class Track;

namespace ReportExporter {

// The desktop around the export; tests answer it directly.
struct Environment {
    // The file picked in a save panel that suggests `suggestedName`; none when cancelled.
    std::function<std::optional<QString>(const QString& suggestedName)> chooseFile;
    // The region of the user's locale ("US"), empty when it has none.
    std::function<QString()> region;
    std::function<QDateTime()> now;
    QString version;

    static Environment standard();
};

// "<name> – Brimtone Report.pdf" for one track, else "Brimtone Report.pdf".
QString suggestedName(const std::vector<Track*>& tracks);
// The analysed files among the tracks, in order; tracks without a result are left out.
std::vector<ReportFile> reportFiles(const std::vector<Track*>& tracks);

void exportReport(const std::vector<Track*>& tracks, const DeliverySpec& spec, Library& library,
                  const Environment& environment = Environment::standard());

}  // namespace ReportExporter
}  // namespace brimtone

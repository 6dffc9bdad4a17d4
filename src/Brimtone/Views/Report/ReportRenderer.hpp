#pragma once
// The PDF analysis report: a summary table when it covers two or more files,
// then one page per file, each in the same frame (header, rules, footer with
// "Page n of m"). Pages are painted straight onto a QPdfWriter in the light
// ink, whatever the window's look, and the file is replaced only when the
// whole document was written.

#include "Brimtone/Views/Report/ReportFilePage.hpp"
#include "BrimtoneCore/DeliverySpec.hpp"

#include <QDateTime>
#include <QSizeF>
#include <QString>

#include <vector>

namespace brimtone {

struct ReportOptions {
    QSizeF paper;     // points
    QDateTime date;   // the same on every page
    QString version;  // the application's short version
};

struct ReportOutcome {
    bool saved = false;
    QString notice;  // what the window tells the user
};

namespace ReportRenderer {

// Letter for the regions that use it, A4 for every other region and for none.
QSizeF paperFor(const QString& regionCode);
// "<name> – Brimtone Report" for one file, else "Brimtone Report".
QString title(const std::vector<ReportFile>& files);
// Writes the report to `path`. Writes nothing when there is no file to report.
ReportOutcome write(const QString& path, const std::vector<ReportFile>& files, const DeliverySpec& spec,
                    const ReportOptions& options);

}  // namespace ReportRenderer
}  // namespace brimtone

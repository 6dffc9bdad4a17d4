// Writes the PDF report of N analysed files (each with key and tempo changes,
// a loudness profile and a waveform) and prints the time it took and the
// process's peak memory.
#include "Brimtone/Views/Report/ReportRenderer.hpp"
#include "Brimtone/Views/Report/ReportFixtures.hpp"

#include <QGuiApplication>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    // The file count and output path come from the first two arguments, defaulting to 200 and
    // report.pdf. A non-numeric count gives 0 through atoi.
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const QString path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("report.pdf");

    std::vector<brimtone::ReportFile> files;
    files.reserve(static_cast<std::size_t>(count));
    // Names are zero-padded to three digits, such as "Track 007 (Extended Mix)". The remaining
    // arguments are derived from i.
    for (int i = 0; i < count; ++i)
        files.push_back(
            brimtone::test::reportFile(QStringLiteral("Track %1 (Extended Mix)").arg(i + 1, 3, 10, QLatin1Char('0')),
                                       i % 13, i % 9 == 1 ? 0 : i % 9, i));

    // A fixed timestamp and version keep the report's contents independent of when the benchmark
    // runs.
    const brimtone::ReportOptions options{brimtone::ReportRenderer::paperFor(QStringLiteral("US")),
                                          QDateTime(QDate(2026, 3, 14), QTime(9, 30)), QStringLiteral("1.0")};
    // Only the writing is timed. Building the file list above is not.
    const auto start = std::chrono::steady_clock::now();
    const brimtone::ReportOutcome outcome =
        brimtone::ReportRenderer::write(path, files, brimtone::DeliverySpec::streamingMaster, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss covers the whole process, including the file list built before the write. Dividing
    // by 1024 shows it in MB.
    std::printf("report of %d files: %s in %.2f s (target < 5 s), peak memory %.0f MB (target < 300 MB)\n", count,
                outcome.saved ? "written" : "NOT written", seconds, usage.ru_maxrss / 1024.0);
    // The exit status is 1 when the report was not saved.
    return outcome.saved ? 0 : 1;
}

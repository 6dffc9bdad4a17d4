// The brimtone program: one instance per session. A later launch hands its
// files (or its request to analyse the clipboard's files) to the running one
// and exits.

#include "Brimtone/App/Application.hpp"
#include "Brimtone/App/StandardParts.hpp"
#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Diagnostics/CrashHandler.hpp"
#include "Brimtone/Platform/AppFolders.hpp"
#include "Brimtone/Model/AppModel.hpp"
#include "Brimtone/Platform/MotionSetting.hpp"
#include "Brimtone/Platform/QuitSignals.hpp"
#include "Brimtone/Platform/SettingsFile.hpp"
#include "Brimtone/Platform/ServiceEntry.hpp"
#include "Brimtone/Platform/SingleInstance.hpp"
#include "Brimtone/Updates/LinuxUpdateFramework.hpp"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDir>
#include <QFile>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

using namespace brimtone;

namespace {

// The analyses' threads share two malloc arenas rather than taking one each,
// so that the memory they free lies together and is handed back whole when a
// batch ends.
constexpr int mallocArenas = 2;

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts.
    mallopt(M_ARENA_MAX, mallocArenas);
    // First, so that a crash anywhere after this leaves a report for the next launch.
    CrashHandler::installForApplication();
    QApplication::setApplicationName(QStringLiteral("Brimtone"));
    QApplication::setOrganizationName(QStringLiteral("Brimtone"));
    QApplication::setApplicationVersion(BuildInfo::current().shortVersion());
    QApplication::setDesktopFileName(QString::fromLatin1(AppFolders::releaseBundleID));
    QApplication application(argc, argv);
    // The platform plug-in and what it pulls in are loaded now; libraries loaded
    // later (styles, image formats, TLS) join the list when the window is active.
    CrashHandler::refreshImages();
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) CrashHandler::refreshImages();
    });

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Key, tempo and loudness of audio files."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption analyseClipboard(QStringLiteral("analyse-clipboard"),
                                              QStringLiteral("Analyse the files copied to the clipboard."));
    parser.addOption(analyseClipboard);
    // Given by the update layer when it starts the new version: the process
    // of the version it replaces.
    QCommandLineOption relaunchAfter(QString::fromLatin1(ProcessRelauncher::afterOption),
                                     QStringLiteral("Wait for this process to end first."), QStringLiteral("pid"));
    relaunchAfter.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(relaunchAfter);
    parser.addPositionalArgument(QStringLiteral("files"),
                                 QStringLiteral("Audio or video files and folders to analyse."),
                                 QStringLiteral("[FILE…]"));
    parser.process(application);
    // File names are bytes: the parser's text has lost those of a name that
    // is not UTF-8, so the files come from argv itself (which QApplication
    // has cleared of its own options).
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i) arguments << QByteArray(argv[i]);
    std::error_code noFolder;
    const std::filesystem::path workingFolder = std::filesystem::current_path(noFolder);
    const QList<QUrl> files = ServiceEntry::localFiles(
        ServiceEntry::positionalBytes(parser.positionalArguments(), arguments),
        noFolder ? QFile::encodeName(QDir::currentPath()) : QByteArray::fromStdString(workingFolder.native()));
    const bool wantsClipboard = parser.isSet(analyseClipboard);
    std::optional<qint64> predecessor;
    if (bool ok = false; parser.isSet(relaunchAfter)) {
        const qint64 pid = parser.value(relaunchAfter).toLongLong(&ok);
        if (ok && pid > 0) predecessor = pid;
    }

    SingleInstance instance(QDBusConnection::sessionBus());
    if (instance.claim(predecessor) == SingleInstance::Role::secondary) {
        QString error;
        const bool sent = wantsClipboard ? instance.sendAnalyseClipboard(&error) : instance.sendOpen(files, &error);
        if (sent) return 0;
        std::fprintf(stderr, "brimtone: %s\n", qPrintable(error));
        // An instance that never answers must not keep every launch from
        // opening: this one then runs on its own.
        if (instance.role() != SingleInstance::Role::alone) return 1;
    }

    // Before the first QSettings, which would wait on a FIFO there or write
    // over what a link names.
    SettingsFile::setAsideUnusable();
    Theme::apply(application);  // before the first widget
    MotionSetting::shared().followDesktop();
    QuitSignals::install();

    AppModel* model = new AppModel(standardParts());  // lives for the process
    Application shell(*model, instance.role() == SingleInstance::Role::primary ? &instance : nullptr);
    shell.launch();
    CrashHandler::refreshImages();
    shell.open(files);
    if (wantsClipboard) {
        const QString error = shell.analyseClipboard();
        if (!error.isEmpty()) std::fprintf(stderr, "brimtone: %s\n", qPrintable(error));
    }
    const int status = application.exec();
    if (!shell.hasQuitCleanly()) {
        // An analysis did not stop in time and may still use what static
        // destructors free (the FFT plans): end without them. The list is
        // already written.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

// Starts the application as the brimtone program does (dark look, root model,
// main window with its menus) and prints how long it took until the main
// window's first paint: since main() and since the process started.

#include "Brimtone/App/Application.hpp"
#include "Brimtone/App/StandardParts.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/AppModel.hpp"
#include "Brimtone/Platform/AppFolders.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <unistd.h>

using namespace brimtone;

namespace {

// Milliseconds since this process was started, from /proc (10 ms steps).
double sinceProcessStart() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble();  // field 22 of the whole line
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (now.tv_sec + now.tv_nsec / 1e9 - startTicks / ticks) * 1000.0;
}

class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* window, QElapsedTimer& sinceMain) : window_(window), sinceMain_(sinceMain) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!done_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            done_ = true;
            const double fromMain = static_cast<double>(sinceMain_.nsecsElapsed()) / 1e6;
            // Let this paint finish, then report and quit.
            QTimer::singleShot(0, [fromMain] {
                std::printf("first paint: %.1f ms since main(), %.0f ms since the process started\n", fromMain,
                            sinceProcessStart());
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    QWidget* window_;
    QElapsedTimer& sinceMain_;
    bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    QApplication::setApplicationName(QStringLiteral("Brimtone"));
    QApplication::setOrganizationName(QStringLiteral("Brimtone"));
    QApplication::setDesktopFileName(QString::fromLatin1(AppFolders::releaseBundleID));
    QApplication application(argc, argv);
    Theme::apply(application);
    AppModel* model = new AppModel(standardParts());  // lives for the process, as in the program
    Application shell(*model, nullptr);
    shell.launch();
    FirstPaint first(shell.window(), sinceMain);
    application.installEventFilter(&first);
    // A paint may already have happened inside launch() on some platforms.
    return application.exec();
}

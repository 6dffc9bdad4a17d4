// Stands in for a running Brimtone that is about to end: takes the
// application's name on the bus whose address is the first argument, answers
// there as the application does, says "holding" once it has the name, and
// ends after the number of milliseconds given second.
#include "Brimtone/Platform/SingleInstance.hpp"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 3) return 2;
    brimtone::SingleInstance instance(
        QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("holder")));
    if (instance.claim() != brimtone::SingleInstance::Role::primary) return 3;
    std::puts("holding");
    std::fflush(stdout);
    QTimer::singleShot(std::atoi(argv[2]), &application, &QCoreApplication::quit);
    return application.exec();
}

// The application tests run inside one QApplication, on the offscreen
// platform unless the environment names another, so they need no display.
#include "Brimtone/Design/Motion.hpp"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    brimtone::Motion::setInstant(true);  // animations jump to their end
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

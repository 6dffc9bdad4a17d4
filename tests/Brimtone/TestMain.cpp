// The application tests run inside one QApplication, on the offscreen
// platform unless the environment names another, so they need no display.
#include "Brimtone/Design/Motion.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each test process keeps its settings in a folder of its own, so tests
    // run side by side never read each other's stored values, nor the user's.
    // A test that runs this program again, as a second launch, has it keep
    // the test's own folder.
    std::string settingsHome = (std::filesystem::temp_directory_path() / "brimtone-tests-XXXXXX").string();
    const bool isolated =
        qEnvironmentVariableIsEmpty("BRIMTONE_TESTS_SHARE_SETTINGS") && mkdtemp(settingsHome.data()) != nullptr;
    if (isolated) qputenv("XDG_CONFIG_HOME", settingsHome.c_str());
    QApplication app(argc, argv);
    brimtone::Motion::setInstant(true);  // animations jump to their end
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (isolated) {
        std::error_code ignored;
        std::filesystem::remove_all(settingsHome, ignored);
    }
    return result;
}

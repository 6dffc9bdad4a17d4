#include "Brimtone/Platform/FileDialog.hpp"
#include "Brimtone/Support/FifoRescue.hpp"

#include <QSettings>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace brimtone {
namespace {

namespace fs = std::filesystem;

// Qt's file dialog settings a FIFO, put there before a dialog is made or
// while one is open: the dialog waits on it neither as it is made nor as it
// closes.
TEST(FileDialog, QtsSettingsFileAFifoStopsNoDialog) {
    // Where QSettings reads them in this process.
    const fs::path file = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().toStdString();
    const fs::path aside = fs::path(file).concat(".unreadable");
    struct Case {
        const char* name;
        std::function<void(const std::function<void()>& putFifo)> run;
    };
    const Case cases[] = {
        {"made",
         [](const auto& putFifo) {
             putFifo();
             FileDialog dialog;
         }},
        {"closed",
         [](const auto& putFifo) {
             auto dialog = std::make_unique<FileDialog>();
             putFifo();
             dialog.reset();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(file.parent_path());
        for (const fs::path& stale : {file, aside}) fs::remove(stale);
        std::unique_ptr<test::FifoRescue> rescue;
        c.run([&] {
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            rescue = std::make_unique<test::FifoRescue>(file);
        });
        ASSERT_TRUE(rescue);
        EXPECT_FALSE(rescue->rescued()) << "the dialog waited on the FIFO";
        EXPECT_TRUE(fs::is_fifo(aside)) << "the FIFO is set aside";
        for (const fs::path& made : {file, aside}) fs::remove(made);
    }
}

}  // namespace
}  // namespace brimtone

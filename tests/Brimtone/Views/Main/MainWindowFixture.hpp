#pragma once
// A main window's content over the root model's fixture: the file choosers
// answer from the test, time moves only when the test advances it.

#include "Brimtone/Model/AppModelFixture.hpp"
#include "Brimtone/Platform/PlatformFakes.hpp"
#include "Brimtone/Views/Main/MainContent.hpp"
#include "Brimtone/Views/Main/ResultsTable.hpp"

#include <QSettings>

namespace brimtone::test {

using namespace std::chrono_literals;

class MainWindowTest : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        prepare();
        QSettings().remove(QLatin1String(ResultsTable::columnsKey));
        makeModel();
    }
    void TearDown() override {
        content.reset();
        QSettings().remove(QLatin1String(ResultsTable::columnsKey));
        AppModelTest::TearDown();
    }

    // Before the model is made: further parts for it.
    virtual void prepare() {}

    MainContent& window() {
        if (!content) {
            MainContent::Choosers choosers;
            choosers.open = [this](QWidget*, bool folders) {
                openedPanels.push_back(folders);
                return chosen;
            };
            choosers.saveCSV = [this](QWidget*) {
                if (whileSaving) whileSaving();
                return savedTo;
            };
            choosers.feedbackEnvironment = [this] {
                FeedbackSheetModel::Environment environment;
                environment.baseAddress = feedbackBase;
                environment.settings = std::make_shared<QSettings>(
                    QString::fromStdString((root / "feedback.ini").string()), QSettings::IniFormat);
                return environment;
            };
            Library::Services services;
            services.fileViewer = fileViewer;
            list().setServices(services);
            content = std::make_unique<MainContent>(*model, scheduler, choosers);
            content->resize(1000, 700);
        }
        return *content;
    }

    ManualScheduler scheduler;
    std::vector<bool> openedPanels;  // true: the folder chooser
    std::vector<std::filesystem::path> chosen;
    std::optional<std::filesystem::path> savedTo;
    std::function<void()> whileSaving;                                                // runs while the save panel is up
    std::shared_ptr<FakeFileViewer> fileViewer = std::make_shared<FakeFileViewer>();  // what Show in Folder showed
    QString feedbackBase = QStringLiteral("https://updates.invalid");                 // where sent feedback goes
    std::unique_ptr<MainContent> content;
};

}  // namespace brimtone::test

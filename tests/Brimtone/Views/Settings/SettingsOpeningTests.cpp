// The delivery panel's edit link in the main window opens the settings on
// their Delivery tab.
#include "Brimtone/App/WindowRegistry.hpp"
#include "Brimtone/Model/AppModelFixture.hpp"
#include "Brimtone/Platform/Scheduler.hpp"
#include "Brimtone/Views/Detail/InsightPanels.hpp"
#include "Brimtone/Views/Main/MainContent.hpp"

#include <QLabel>
#include <QSettings>

namespace brimtone {
namespace {

class DeliveryEditLink : public test::AppModelTest {
protected:
    // The content is destroyed first because MainContent was built over the fixture's model and
    // scheduler, and the base teardown runs only after that.
    void TearDown() override {
        content.reset();
        QSettings().remove(QLatin1String(settingsTabKey));
        AppModelTest::TearDown();
    }
    ManualScheduler scheduler;
    std::unique_ptr<MainContent> content;
};

TEST_F(DeliveryEditLink, OpensTheSettingsOnTheDeliveryTab) {
    makeModel();
    int opened = 0;
    model->openSettings = [&] {
        ++opened;
        // The check sits inside the callback, so it proves the Delivery tab is stored before the
        // settings open; checking after the click could not show that order.
        EXPECT_EQ(storedSettingsTab(), SettingsTab::delivery) << "chosen before the window opens";
    };
    // A different tab is stored first, so the test only passes if the link itself stores Delivery.
    storeSettingsTab(SettingsTab::updates);
    content = std::make_unique<MainContent>(*model, scheduler, MainContent::Choosers{});
    auto* panel = content->findChild<DeliveryInsight*>();
    ASSERT_NE(panel, nullptr);
    QLabel* link = nullptr;
    // The link is the panel label that carries a "plainText" property; if several carry it, the
    // last one found wins.
    for (QLabel* label : panel->findChildren<QLabel*>())
        if (label->property("plainText").isValid()) link = label;
    ASSERT_NE(link, nullptr);
    // The signal is emitted directly, so no mouse click or shown window is needed.
    emit link->linkActivated(QStringLiteral("delivery"));
    EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace brimtone

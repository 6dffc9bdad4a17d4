// The callbacks the root model installs on its library: a permission request
// when a batch grows large, a notification when a large batch ends in the
// background, and the table for a first addition of several files.
#include "Brimtone/Model/AppModelFixture.hpp"
#include "Brimtone/Model/BatchNotifier.hpp"
#include "Brimtone/Platform/PlatformFakes.hpp"

namespace brimtone::test {
namespace {

class ShellCallbacks : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        addParts = [this](AppModel::Parts& parts) { parts.notifier = notifier; };
        makeModel();
        model->setMode(ViewMode::detail);
    }

    std::vector<std::string> files(int count, const std::string& prefix) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i) + ".wav");
        return names;
    }

    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
};

TEST_F(ShellCallbacks, ALargeBatchInTheBackgroundIsAnnounced) {
    active = false;
    fake.script("a0.wav", DecodeError::damaged);
    addFiles(files(12, "a"));
    EXPECT_EQ(notifier->permissionRequests, 1);
    EXPECT_EQ(model->mode(), ViewMode::table);
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications.front(), QStringLiteral("12 files analysed · 1 needs a look"));
}

TEST_F(ShellCallbacks, SmallBatchesOrAnActiveApplicationStayQuiet) {
    active = false;
    addFiles(files(BatchNotifier::largeBatch - 1, "small"));
    EXPECT_EQ(notifier->permissionRequests, 0);
    EXPECT_TRUE(notifications.empty());

    active = true;
    addFiles(files(BatchNotifier::largeBatch, "large"));
    EXPECT_EQ(notifier->permissionRequests, 1);
    EXPECT_TRUE(notifications.empty());
}

}  // namespace
}  // namespace brimtone::test

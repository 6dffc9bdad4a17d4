// The three callbacks as the application shell installs them: a permission
// request for a large batch, a notification when a large batch ends in the
// background, and the table for a first multi-file addition.
#include "Brimtone/Model/LibraryFixture.hpp"
#include "Brimtone/Platform/PlatformFakes.hpp"

#include <QUuid>

namespace brimtone {
namespace {

class ShellCallbacks : public test::LibraryFixture {
protected:
    enum class Mode { detail, table };

    void install() {
        make();
        library->onQueued = [this](int size) {
            if (size >= 10) notifier.requestPermission();
        };
        library->onBatchFinished = [this](const BatchSummary& summary) {
            if (summary.files >= 10 && !application.isActive())
                notifier.post(QStringLiteral("%1 files analysed, %2 to look at").arg(summary.files).arg(summary.needALook),
                              QUuid::createUuid().toString(QUuid::WithoutBraces));
        };
        library->onAdded = [this](int count, bool wasEmpty) {
            if (wasEmpty && count > 1) mode = Mode::table;
        };
    }

    std::vector<std::filesystem::path> files(int count, const std::string& prefix) {
        std::vector<std::filesystem::path> paths;
        for (int i = 0; i < count; ++i) paths.push_back(file(prefix + std::to_string(i) + ".wav"));
        return paths;
    }

    test::FakeNotifier notifier;
    test::FakeApplicationState application;
    Mode mode = Mode::detail;
};

TEST_F(ShellCallbacks, ALargeBatchInTheBackgroundIsAnnounced) {
    install();
    application.active = false;
    fake.script("a0.wav", DecodeError::damaged);
    add(files(12, "a"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(notifier.permissionRequests, 1);
    EXPECT_EQ(mode, Mode::table);
    ASSERT_EQ(notifier.posted.size(), 1u);
    EXPECT_EQ(notifier.posted.front().first, "12 files analysed, 1 to look at");
    EXPECT_FALSE(QUuid::fromString(notifier.posted.front().second).isNull());
}

TEST_F(ShellCallbacks, SmallBatchesOrAnActiveApplicationStayQuiet) {
    install();
    application.active = false;
    add(files(3, "small"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(mode, Mode::table);
    application.active = true;
    add(files(10, "large"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(notifier.permissionRequests, 1);
    EXPECT_TRUE(notifier.posted.empty());
}

TEST_F(ShellCallbacks, OneFileIntoAnEmptyListKeepsTheDetailView) {
    install();
    add(files(1, "one"));
    add(files(2, "more"));
    EXPECT_EQ(mode, Mode::detail);
}

}  // namespace
}  // namespace brimtone

// What the application does with requests from the desktop before any
// window is involved: the "Analyse with Brimtone" entry.
#include "Brimtone/App/Application.hpp"
#include "Brimtone/Model/AppModelFixture.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace brimtone::test {
namespace {

// Clears the system clipboard after each test so copied data does not carry over into the next
// one.
class ApplicationEntry : public AppModelTest {
protected:
    void TearDown() override {
        QGuiApplication::clipboard()->clear();
        AppModelTest::TearDown();
    }

    // Qt's clipboard takes ownership of the mime data, which is why the tests allocate it with new
    // and never delete it.
    static void copy(QMimeData* data) { QGuiApplication::clipboard()->setMimeData(data); }
};

// With only text copied, the request returns the message, puts it in the list's notice, and sends
// it as a notification because no window exists.
TEST_F(ApplicationEntry, AClipboardWithoutFilesIsToldToTheUser) {
    makeModel();
    Application shell(*model, nullptr);  // no window yet
    auto* text = new QMimeData;
    text->setText(QStringLiteral("just some words"));
    copy(text);

    EXPECT_EQ(shell.analyseClipboard(), QStringLiteral("There were no files to analyse."));
    EXPECT_EQ(list().notice(), QStringLiteral("There were no files to analyse."));
    EXPECT_EQ(notifications, std::vector<QString>{QStringLiteral("There were no files to analyse.")})
        << "no window shows the banner";
    EXPECT_TRUE(list().tracks().empty());
}

TEST_F(ApplicationEntry, ClipboardFilesAreListedWithoutANotice) {
    makeModel();
    Application shell(*model, nullptr);
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(QString::fromStdString(file("copied.wav").string()))});
    copy(files);

    EXPECT_EQ(shell.analyseClipboard(), QString());
    // Files are added asynchronously, so the test waits until an addition is counted before
    // looking at the list.
    ASSERT_TRUE(eventually([&] { return additions > 0; }));
    ASSERT_EQ(list().tracks().size(), 1u);
    EXPECT_EQ(list().tracks().front()->url().filename(), "copied.wav");
    EXPECT_FALSE(list().notice().has_value());
    EXPECT_TRUE(notifications.empty());
}

// tell always sets the banner. It sends a notification only when windowShown is false.
TEST_F(ApplicationEntry, TheBannerAloneTellsWhileAWindowShowsIt) {
    makeModel();
    const struct {
        const char* name;
        bool windowShown;
        std::size_t notified;
    } rows[] = {
        {"window shown", true, 0},
        {"no window", false, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts with no notifications and no notice, so the counts belong to that row
        // alone.
        notifications.clear();
        list().setNotice(std::nullopt);
        model->tell(QStringLiteral("There were no files to analyse."), row.windowShown);
        EXPECT_EQ(list().notice(), QStringLiteral("There were no files to analyse."));
        EXPECT_EQ(notifications.size(), row.notified);
    }
}

}  // namespace
}  // namespace brimtone::test

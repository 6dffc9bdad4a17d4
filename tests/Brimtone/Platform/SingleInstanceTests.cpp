#include "Brimtone/Platform/ServiceEntry.hpp"
#include "Brimtone/Platform/SingleInstance.hpp"
#include "Brimtone/Platform/SessionBus.hpp"

#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>

#include <memory>

#include <gtest/gtest.h>

using namespace brimtone;

TEST(SingleInstance, ASecondLaunchHandsItsFilesToTheFirst) {
    testsupport::SessionBus bus;
    if (!bus.available()) GTEST_SKIP() << "no private session bus: " << bus.whyNot().toStdString();

    SingleInstance first(bus.connect(QStringLiteral("first")));
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    SingleInstance second(bus.connect(QStringLiteral("second")));
    ASSERT_EQ(second.claim(), SingleInstance::Role::secondary);

    QSignalSpy opened(&first, &SingleInstance::openRequested);
    QSignalSpy activated(&first, &SingleInstance::activateRequested);
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/music/one.wav")),
                            QUrl::fromLocalFile(QStringLiteral("/music/two three.flac"))};
    QString error;
    ASSERT_TRUE(second.sendOpen(files, &error)) << error.toStdString();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front().front().value<QList<QUrl>>(), files);
    EXPECT_GE(activated.size(), 1);

    // A launch without files only brings the first forward.
    ASSERT_TRUE(second.sendOpen({}, &error));
    EXPECT_EQ(opened.size(), 1);

    // The clipboard entry answers its error to the caller.
    first.setClipboardHandler([] { return QString::fromUtf8(ServiceEntry::noFilesError); });
    EXPECT_FALSE(second.sendAnalyseClipboard(&error));
    EXPECT_EQ(error, QStringLiteral("There were no files to analyse."));
    int asked = 0;
    first.setClipboardHandler([&] {
        ++asked;
        return QString();
    });
    EXPECT_TRUE(second.sendAnalyseClipboard(&error));
    EXPECT_EQ(asked, 1);

    // A named command runs through the handler; one that cannot run answers an error.
    QStringList actions;
    first.setActionHandler([&](const QString& name) {
        actions << name;
        return name == QStringLiteral("play-pause");
    });
    QDBusConnection desktop = bus.connect(QStringLiteral("desktop"));
    const auto activate = [&](const QString& name) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(SingleInstanceNames::service), QString::fromLatin1(SingleInstanceNames::path),
            QString::fromLatin1(SingleInstanceNames::interface), QStringLiteral("ActivateAction"));
        call << name;
        return desktop.call(call, QDBus::BlockWithGui).type();
    };
    EXPECT_EQ(activate(QStringLiteral("play-pause")), QDBusMessage::ReplyMessage);
    EXPECT_EQ(activate(QStringLiteral("format-disk")), QDBusMessage::ErrorMessage);
    EXPECT_EQ(actions, (QStringList{QStringLiteral("play-pause"), QStringLiteral("format-disk")}));
}

// A file name that is not UTF-8 reaches the first instance with its bytes,
// by the byte form of the hand-over and by a text caller's percent-encoded URI.
TEST(SingleInstance, FileNamesArriveWithTheirBytes) {
    testsupport::SessionBus bus;
    if (!bus.available()) GTEST_SKIP() << "no private session bus: " << bus.whyNot().toStdString();
    SingleInstance first(bus.connect(QStringLiteral("first")));
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    SingleInstance second(bus.connect(QStringLiteral("second")));
    ASSERT_EQ(second.claim(), SingleInstance::Role::secondary);
    QSignalSpy opened(&first, &SingleInstance::openRequested);

    const QByteArray latin1("/music/caf\xe9.wav");
    QString error;
    ASSERT_TRUE(second.sendOpen(ServiceEntry::localFiles(QList<QByteArray>{latin1}, "/"), &error))
        << error.toStdString();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(ServiceEntry::toPathBytes(opened.back().front().value<QList<QUrl>>()), QList<QByteArray>{latin1});

    QDBusConnection desktop = bus.connect(QStringLiteral("desktop"));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(SingleInstanceNames::service), QString::fromLatin1(SingleInstanceNames::path),
        QString::fromLatin1(SingleInstanceNames::interface), QStringLiteral("Open"));
    call << QStringList{QStringLiteral("file:///music/caf%E9.wav")};
    ASSERT_EQ(desktop.call(call, QDBus::BlockWithGui).type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(ServiceEntry::toPathBytes(opened.back().front().value<QList<QUrl>>()), QList<QByteArray>{latin1});
}

// After an update the new program starts while the old one may still hold
// the name; it waits for that process to end, within a bound.
TEST(SingleInstance, ARelaunchWaitsForTheInstanceItReplaces) {
    testsupport::SessionBus bus;
    if (!bus.available()) GTEST_SKIP() << "no private session bus: " << bus.whyNot().toStdString();
    // A helper starts in well under a second; a loaded test machine gets far more.
    constexpr int startLimitMs = 60'000;
    const auto holder = [&](const char* milliseconds) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral(BRIMTONE_BUS_HOLDER), {bus.address(), QString::fromLatin1(milliseconds)});
        EXPECT_TRUE(process->waitForReadyRead(startLimitMs));
        EXPECT_EQ(process->readLine().trimmed(), "holding");
        return process;
    };

    // The old instance ends on its own some seconds after it took the name:
    // long enough to be still there for the first claims on a loaded machine,
    // well within the relaunch's bound of 10 s.
    const auto old = holder("5000");
    SingleInstance early(bus.connect(QStringLiteral("early")));
    EXPECT_EQ(early.claim(), SingleInstance::Role::secondary) << "without waiting it would hand over to the old one";
    SingleInstance relaunched(bus.connect(QStringLiteral("relaunched")));
    ASSERT_EQ(old->state(), QProcess::Running);
    EXPECT_EQ(relaunched.claim(old->processId()), SingleInstance::Role::primary);

    // One that does not end within the bound keeps the name; the launch
    // then goes to it as any second launch does.
    testsupport::SessionBus other;
    ASSERT_TRUE(other.available());
    auto stuck = std::make_unique<QProcess>();
    stuck->start(QStringLiteral(BRIMTONE_BUS_HOLDER), {other.address(), QStringLiteral("60000")});
    ASSERT_TRUE(stuck->waitForReadyRead(startLimitMs));
    SingleInstance late(other.connect(QStringLiteral("late")));
    const qint64 stuckID = stuck->processId();
    EXPECT_EQ(late.claim(stuckID, std::chrono::milliseconds(300)), SingleInstance::Role::secondary);
    stuck->kill();
    ASSERT_TRUE(stuck->waitForFinished(5000));

    // A process that has already gone is not waited for.
    EXPECT_TRUE(SingleInstance::waitForExit(stuckID, std::chrono::seconds(10)));
}

TEST(SingleInstance, WithoutABusEveryLaunchRunsAlone) {
    SingleInstance lone(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none")));
    EXPECT_EQ(lone.claim(), SingleInstance::Role::alone);
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

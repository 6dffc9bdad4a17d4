#include "Brimtone/Platform/ServiceEntry.hpp"
#include "Brimtone/Platform/SingleInstance.hpp"
#include "Brimtone/Platform/SessionBus.hpp"

#include <QDBusMessage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brimtone;

TEST(SingleInstance, ASecondLaunchHandsItsFilesToTheFirst)
{
    testsupport::SessionBus bus;
    if (!bus.available())
        GTEST_SKIP() << "no private session bus: " << bus.whyNot().toStdString();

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
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(SingleInstanceNames::service),
                                                           QString::fromLatin1(SingleInstanceNames::path),
                                                           QString::fromLatin1(SingleInstanceNames::interface),
                                                           QStringLiteral("ActivateAction"));
        call << name;
        return desktop.call(call, QDBus::BlockWithGui).type();
    };
    EXPECT_EQ(activate(QStringLiteral("play-pause")), QDBusMessage::ReplyMessage);
    EXPECT_EQ(activate(QStringLiteral("format-disk")), QDBusMessage::ErrorMessage);
    EXPECT_EQ(actions, (QStringList{QStringLiteral("play-pause"), QStringLiteral("format-disk")}));
}

TEST(SingleInstance, WithoutABusEveryLaunchRunsAlone)
{
    SingleInstance lone(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none")));
    EXPECT_EQ(lone.claim(), SingleInstance::Role::alone);
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

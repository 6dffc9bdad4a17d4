// How files and requests enter the real program, and how it leaves: paths
// over its bus interface that name no file, a launch while the bus name's
// holder is hung, and the hang-up signal of a closed terminal.

#include "Program/ProgramHarness.hpp"

#include <QDBusMetaType>
#include <QUrl>
#include <gtest/gtest.h>

#include <csignal>

namespace brimtone::program {
namespace {

namespace fs = std::filesystem;

QString text(const fs::path& path) { return QString::fromStdString(path.string()); }
QByteArray bytes(const fs::path& path) { return QByteArray::fromStdString(path.native()); }

// A saved list as failures show it: a long path cut to its start and length.
QStringList brief(std::optional<QStringList> paths) {
    if (!paths) return {QStringLiteral("(no saved list)")};
    for (QString& path : *paths)
        if (path.size() > 200) path = path.left(40) + QStringLiteral("… (%1 characters)").arg(path.size());
    return *paths;
}

// A path the system cannot open (longer than PATH_MAX, or with a name longer
// than NAME_MAX) names no file: the program lists nothing for it and stays
// responsive, whichever way the path comes.
TEST(ProgramEntry, APathTooLongToNameAFileIsDropped) {
    QByteArray huge("/");
    while (huge.size() < 10 * 1024 * 1024) huge += "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/";
    huge += "x.wav";
    const QByteArray longName = "/tmp/" + QByteArray(300, 'n') + ".wav";
    const struct {
        const char* name;
        QString method;
        QVariant paths;
    } rows[] = {
        {"10 MB path as bytes", QStringLiteral("OpenPaths"), QVariant::fromValue(QList<QByteArray>{huge})},
        {"10 MB path as a URI", QStringLiteral("Open"),
         QStringList{QString::fromLatin1(QUrl::fromLocalFile(QString::fromLatin1(huge)).toEncoded())}},
        {"a name over NAME_MAX", QStringLiteral("OpenPaths"), QVariant::fromValue(QList<QByteArray>{longName})},
    };
    qDBusRegisterMetaType<QList<QByteArray>>();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramHarness program;
        SKIP_WITHOUT_PROGRAM(program);
        const fs::path tone = writeTone(program.media() / "tone.wav", 3.0, 440);
        ASSERT_TRUE(program.launch()) << program.output().toStdString();
        QString error;
        ASSERT_TRUE(program.call(row.method, {row.paths}, &error)) << error.toStdString();
        // A file sent after it is listed and analysed, and the program still answers.
        ASSERT_TRUE(
            program.call(QStringLiteral("OpenPaths"), {QVariant::fromValue(QList<QByteArray>{bytes(tone)})}, &error))
            << error.toStdString();
        ASSERT_TRUE(waitFor([&] { return program.cacheEntries().size() == 1; }, 60s)) << program.output().toStdString();
        EXPECT_TRUE(program.call(QStringLiteral("Activate"), {}, &error)) << error.toStdString();
        ASSERT_TRUE(program.stop(SIGTERM, 10s));
        EXPECT_EQ(brief(program.savedPaths()), QStringList{text(tone)});
    }
}

// GLib sends a path as a byte string with its terminating NUL (gdbus call …
// "[b'/path']"): the NUL is not part of the name, so the file is listed once
// by its own path.
TEST(ProgramEntry, OpenPathsTakesAPathWithItsTerminatingNUL) {
    qDBusRegisterMetaType<QList<QByteArray>>();
    const struct {
        const char* name;
        bool alsoPlain;
    } rows[] = {
        {"a byte string, as GLib sends it", false},
        {"beside the same path without the NUL", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramHarness program;
        SKIP_WITHOUT_PROGRAM(program);
        const fs::path tone = writeTone(program.media() / "tone.wav", 3.0, 440);
        QList<QByteArray> paths{bytes(tone) + '\0'};
        if (row.alsoPlain) paths << bytes(tone);
        ASSERT_TRUE(program.launch()) << program.output().toStdString();
        QString error;
        ASSERT_TRUE(program.call(QStringLiteral("OpenPaths"), {QVariant::fromValue(paths)}, &error))
            << error.toStdString();
        ASSERT_TRUE(waitFor([&] { return program.cacheEntries().size() == 1; }, 60s)) << program.output().toStdString();
        ASSERT_TRUE(program.stop(SIGTERM, 10s));
        EXPECT_EQ(program.savedPaths(), std::optional(QStringList{text(tone)}));
    }
}

// A process that holds the application's bus name and never answers (here a
// stopped stand-in; a hung instance alike) does not keep a launch from
// opening: the launch runs on its own, says why, and works as any other.
TEST(ProgramEntry, ALaunchWhileTheNameHolderDoesNotAnswerRunsOnItsOwn) {
    ProgramHarness program;
    SKIP_WITHOUT_PROGRAM(program);
    QProcess holder;  // killed, stopped or not, when the test ends
    holder.start(QStringLiteral(BRIMTONE_BUS_HOLDER), {program.busAddress(), QStringLiteral("600000")});
    ASSERT_TRUE(holder.waitForReadyRead(10'000));
    ASSERT_EQ(holder.readLine().trimmed(), "holding");
    ASSERT_EQ(::kill(static_cast<pid_t>(holder.processId()), SIGSTOP), 0);

    const fs::path tone = writeTone(program.media() / "tone.wav", 3.0, 440);
    ASSERT_TRUE(program.start({text(tone)}));
    ASSERT_TRUE(waitFor([&] { return !program.isRunning() || program.cacheEntries().size() == 1; }, 60s))
        << program.output().toStdString();
    ASSERT_TRUE(program.isRunning()) << "exit code " << program.exitCode() << ": " << program.output().toStdString();
    EXPECT_FALSE(program.ownsName());
    EXPECT_TRUE(program.output().contains(QStringLiteral("did not answer"))) << program.output().toStdString();
    ASSERT_TRUE(program.stop(SIGTERM, 10s));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.savedPaths(), std::optional(QStringList{text(tone)}));
}

// A hang-up (the terminal closed, the session ending) quits as SIGTERM does,
// saving the list; a program started to outlive it (nohup) goes on working.
TEST(ProgramEntry, AHangUpQuitsAndSavesUnlessIgnoredAtLaunch) {
    const struct {
        const char* name;
        QString wrapper;
        bool quits;
    } rows[] = {
        {"launched as usual", QString(), true},
        {"started with nohup", QStringLiteral("nohup"), false},
    };
    qDBusRegisterMetaType<QList<QByteArray>>();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramHarness program;
        SKIP_WITHOUT_PROGRAM(program);
        const auto tones = writeTones(program.media(), 2, 3.0);
        ASSERT_TRUE(program.start({text(tones[0])}, row.wrapper));
        ASSERT_TRUE(waitFor([&] { return !program.isRunning() || program.cacheEntries().size() == 1; }, 60s))
            << program.output().toStdString();
        ASSERT_TRUE(program.ownsName()) << program.output().toStdString();

        if (row.quits) {
            ASSERT_TRUE(program.stop(SIGHUP, 10s)) << "still running 10 s after the hang-up";
            EXPECT_FALSE(program.crashed()) << program.output().toStdString();
            EXPECT_EQ(program.exitCode(), 0);
            EXPECT_EQ(program.savedPaths(), std::optional(arguments({tones[0]})));
            continue;
        }
        ASSERT_EQ(::kill(static_cast<pid_t>(program.pid()), SIGHUP), 0);
        // A file sent after the hang-up is still listed and analysed.
        QString error;
        ASSERT_TRUE(program.call(QStringLiteral("OpenPaths"), {QVariant::fromValue(QList<QByteArray>{bytes(tones[1])})},
                                 &error))
            << error.toStdString();
        ASSERT_TRUE(waitFor([&] { return !program.isRunning() || program.cacheEntries().size() == 2; }, 60s))
            << program.output().toStdString();
        ASSERT_TRUE(program.isRunning());
        ASSERT_TRUE(program.stop(SIGTERM, 10s));
        EXPECT_EQ(program.savedPaths(), std::optional(arguments(tones)));
    }
}

}  // namespace
}  // namespace brimtone::program

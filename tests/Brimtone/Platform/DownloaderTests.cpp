/*
 * Exercises Downloader against local servers: a LoopbackServer with httplib handlers, a RawServer
 * that writes hand-made bytes, and plain QTcpServer and httplib TLS servers for refusals. Each
 * fetch ends in an Outcome that holds the destination path on success, a Failure with its message
 * and retryable flag, or Cancelled. Around the outcome the tests check what is kept between
 * fetches: the partial folder, canResume, the Range and If-Range a later request carries, and the
 * progress reports the fixture records. Servers answered from this thread's event loop need the
 * blocking fetch moved onto std::async while QTest::qWaitFor spins the loop.
 */
#include "Brimtone/Platform/Downloader.hpp"

#include "Brimtone/Platform/Ed25519.hpp"
#include "Brimtone/Support/LoopbackServer.hpp"
#include "Brimtone/Support/Printers.hpp"
#include "Brimtone/Support/RawServer.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <iostream>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace brimtone;
using test::LoopbackServer;

namespace brimtone {
// Lets gtest print a Failure in a mismatch as its message and whether it may be retried, instead
// of as raw bytes.
inline void PrintTo(const Downloader::Failure& failure, std::ostream* out) {
    *out << "Failure{\"" << failure.message.toStdString() << "\", " << (failure.retryable ? "retryable" : "final")
         << "}";
}
}  // namespace brimtone

namespace {

// Bytes cycle through 97 values from the seed, so payload(3, 'a') is "abc"; files with different
// seeds differ, and bytes placed at a wrong offset that is not a multiple of 97 show up as a
// mismatch.
QByteArray payload(int size, char seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = char(seed + i % 97);
    return bytes;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing destination compares equal to an
    // empty QByteArray.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A body of `bytes` announced in full but cut off after `cut` bytes.
void serveCut(httplib::Response& response, const QByteArray& bytes, size_t cut, const char* etag) {
    // The ETag is what a later resume names in If-Range.
    response.set_header("ETag", etag);
    // The full size is announced as the content length, but the provider stops short: with 200000
    // bytes and a cut at 80000, the call at offset 0 writes bytes 0 to 79999 in one go and the
    // call at offset 80000 returns false, which makes httplib drop the connection.
    response.set_content_provider(size_t(bytes.size()), "application/zip",
                                  [bytes, cut](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset >= cut) return false;
                                      sink.write(bytes.constData() + offset, cut - offset);
                                      return true;
                                  });
}

// The temporary directory holds both the partial folder and the destination, so everything a test
// leaves is removed with it.
struct DownloaderTest : ::testing::Test {
    QTemporaryDir dir;
    LoopbackServer server;
    // Depends on dir being declared above it, since members are initialised in declaration order.
    QString partialFolder = dir.filePath(QStringLiteral("partial"));
    QString destination = dir.filePath(QStringLiteral("download.zip"));

    // Every (received, total) pair the fixture's fetch reports, in order.
    std::vector<std::pair<qint64, qint64>> reports;
    Downloader::Outcome fetch(Downloader& downloader, const QString& path, std::stop_token stop = {},
                              std::optional<qint64> expected = std::nullopt) {
        // The stop token defaults to one that can never be stopped, and no expected size is given
        // unless a test passes one.
        return downloader.fetch(
            server.url(path), destination,
            [this](qint64 received, qint64 total) { reports.emplace_back(received, total); }, stop, expected);
    }
    // Counts kept partial files; a folder that does not exist yet also counts as zero.
    int partialFiles() const { return int(QDir(partialFolder).entryList(QDir::Files).size()); }
};

// One request of a table of them, and how it ends.
struct FetchCase {
    const char* name;
    const char* path;
    // Holds the destination path when the fetch should succeed, or the exact Failure it should end
    // with.
    Downloader::Outcome outcome;
};

}  // namespace

TEST_F(DownloaderTest, EndingsOfATransfer) {
    const QByteArray archive = payload(3000, 'a');
    // A complete answer with an ETag, which the success case moves into place.
    server.server().Get("/archive", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("ETag", "\"v1\"");
        response.set_content(archive.toStdString(), "application/zip");
    });
    // The digits captured from the path become the status, so "/status/503" answers 503.
    server.server().Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        response.status = std::stoi(request.matches[1]);
        response.set_content("nope", "text/plain");
    });
    // A 206 sent although no range was asked, which the fetch must refuse.
    server.server().Get("/unasked-206", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 206;
        response.set_header("Content-Range", "bytes 0-2999/3000");
        response.set_content(archive.toStdString(), "application/zip");
    });
    server.start();

    // The table fixes which statuses may be retried: 503 and 500 may, while 499, 403 and the
    // unasked 206 may not, and 404 gets a message of its own that is not retryable.
    const FetchCase cases[] = {
        {"200, moved into place over the old file", "/archive", destination},
        {"404", "/status/404", Downloader::Failure{"The download link has expired. Try again.", false}},
        {"503", "/status/503",
         Downloader::Failure{"The update server answered with an error (503). Try again later.", true}},
        {"500", "/status/500",
         Downloader::Failure{"The update server answered with an error (500). Try again later.", true}},
        {"499", "/status/499",
         Downloader::Failure{"The update server answered with an error (499). Try again later.", false}},
        {"403", "/status/403",
         Downloader::Failure{"The update server answered with an error (403). Try again later.", false}},
        {"206 to a request without a range", "/unasked-206",
         Downloader::Failure{"The update server answered with an error (206). Try again later.", false}},
    };
    for (const FetchCase& c : cases) {
        QFile old(destination);
        // Each case starts from an existing destination, so success must replace it and failure
        // must leave it as it was.
        old.open(QIODevice::WriteOnly | QIODevice::Truncate);
        old.write("old file");
        old.close();
        // A fresh Downloader per case shares the one partial folder, which is why each case also
        // checks that nothing was left in it.
        Downloader downloader(partialFolder);
        EXPECT_EQ(fetch(downloader, QString::fromLatin1(c.path)), c.outcome) << c.name;
        // Holding a QString means the fetch succeeded, so only then must the archive stand at the
        // destination.
        EXPECT_EQ(readFile(destination), std::holds_alternative<QString>(c.outcome) ? archive : QByteArray("old file"))
            << c.name;
        EXPECT_EQ(partialFiles(), 0) << c.name;
        // No ending in this table leaves a transfer that could be resumed.
        EXPECT_FALSE(downloader.canResume(server.url(QString::fromLatin1(c.path)))) << c.name;
    }
}

// Each of these addresses must be refused with the status-0 message before anything is sent; the
// loopback server is started so that its empty request log shows that nothing reached it.
TEST_F(DownloaderTest, AddressesWithoutHttpsGetNoRequest) {
    server.start();
    Downloader downloader(partialFolder);
    for (const char* address : {"http://example.invalid/archive.zip", "file:///etc/passwd", "ftp://127.0.0.1/x"}) {
        EXPECT_EQ(downloader.fetch(QUrl(QString::fromLatin1(address)), destination),
                  Downloader::Outcome(
                      Downloader::Failure{"The update server answered with an error (0). Try again later.", false}))
            << address;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloaderTest, BrokenConnectionResumesWhereItStopped) {
    const QByteArray archive = payload(200'000, 'b');
    // Unranged requests are cut off; a ranged one gets the rest.
    server.server().Get("/archive", [&](const httplib::Request& request, httplib::Response& response) {
        // A request without a Range is cut at 80000 bytes; one with a Range gets the full content,
        // from which httplib itself answers the range asked for.
        if (!request.has_header("Range")) return serveCut(response, archive, 80'000, "\"v1\"");
        response.set_header("ETag", "\"v1\"");
        response.set_content(archive.toStdString(), "application/zip");
    });
    server.start();
    Downloader downloader(partialFolder);

    // The cut answer fails as retryable and leaves its bytes kept for a resume, without creating
    // the destination.
    const auto first = fetch(downloader, QStringLiteral("/archive"));
    ASSERT_TRUE(std::holds_alternative<Downloader::Failure>(first));
    EXPECT_TRUE(std::get<Downloader::Failure>(first).retryable);
    EXPECT_TRUE(downloader.canResume(server.url(QStringLiteral("/archive"))));
    EXPECT_FALSE(QFile::exists(destination));

    // Cleared so that only the reports of the resumed fetch are checked below.
    reports.clear();
    EXPECT_EQ(fetch(downloader, QStringLiteral("/archive")), Downloader::Outcome(destination));
    EXPECT_EQ(readFile(destination), archive);
    // (Qt may quietly send the cut-off request once more; only ranged ones count here.)
    std::vector<LoopbackServer::Request> ranged;
    for (const auto& request : server.requests()) {
        if (!request.header("Range").empty()) ranged.push_back(request);
    }
    ASSERT_EQ(ranged.size(), 1u);
    // The 80000 kept bytes become the range start, and If-Range carries the first answer's ETag so
    // that a changed file would be sent whole instead.
    EXPECT_EQ(ranged[0].header("Range"), "bytes=80000-");
    EXPECT_EQ(ranged[0].header("If-Range"), "\"v1\"");
    ASSERT_FALSE(reports.empty());
    // The kept bytes are reported before any new ones arrive, and no later report drops below them
    // or changes the total.
    EXPECT_EQ(reports.front(), std::make_pair(qint64(80'000), qint64(200'000))) << "a resume reports at once";
    for (const auto& [received, total] : reports) {
        EXPECT_GE(received, 80'000);
        EXPECT_EQ(total, 200'000);
    }
    // A completed transfer leaves no resume record and no partial file.
    EXPECT_FALSE(downloader.canResume(server.url(QStringLiteral("/archive"))));
    EXPECT_EQ(partialFiles(), 0);
}

namespace {

// Sets or clears the file system's append-only flag (chattr +a); false where
// this process may not.
bool setAppendOnly(const QString& path, bool on) {
    // A read-only descriptor is enough for the flag ioctls.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // Setting is tried only if reading the flags worked, so flags that could not be read are never
    // written back.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Only the append bit changes; every other flag read from the file is written back as it was.
    flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    // The descriptor is closed whether or not either ioctl worked.
    return done;
}

}  // namespace

TEST_F(DownloaderTest, ChangedFileStartsAgainFromZero) {
    const QByteArray before = payload(100'000, 'c');
    const QByteArray after = payload(120'000, 'd');
    // The first, unranged request is cut at 40000 bytes of version v1; every later request is
    // answered whole with v2 and status 200, as a server does when If-Range names an old version.
    server.server().Get("/archive", [&](const httplib::Request& request, httplib::Response& response) {
        if (!request.has_header("Range")) return serveCut(response, before, 40'000, "\"v1\"");
        // If-Range names the old version: the whole new file, unranged.
        response.status = 200;
        response.set_header("ETag", "\"v2\"");
        // A chunked answer announces no length; the provider writes the rest of the new file in
        // one call and ends the stream on the next.
        response.set_chunked_content_provider("application/zip", [after](size_t offset, httplib::DataSink& sink) {
            if (offset < size_t(after.size())) {
                sink.write(after.constData() + offset, size_t(after.size()) - offset);
            } else {
                sink.done();
            }
            return true;
        });
    });
    server.start();
    struct Case {
        const char* name;
        bool appendOnly;  // the partial file cannot be emptied
    };
    // In the first case the kept part can be emptied, and the new file is written in its place; in
    // the second, the append-only flag keeps it from being emptied, and the fetch must fail rather
    // than add v2 after the v1 bytes.
    for (const Case& c : {Case{"emptied", false}, Case{"cannot be emptied", true}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(destination);
        Downloader downloader(partialFolder);
        // The cut first answer leaves exactly one partial file to work on.
        ASSERT_TRUE(std::holds_alternative<Downloader::Failure>(fetch(downloader, QStringLiteral("/archive"))));
        const QStringList parts = QDir(partialFolder).entryList(QDir::Files);
        ASSERT_EQ(parts.size(), 1);
        const QString part = QDir(partialFolder).filePath(parts.front());
        // Making a file append-only usually takes a privilege, so without it this case is skipped
        // and not failed.
        if (c.appendOnly && !setAppendOnly(part, true)) {
            std::cout << "skipped: this process may not make a file append-only\n";
            continue;
        }
        const Downloader::Outcome outcome = fetch(downloader, QStringLiteral("/archive"));
        // The flag is cleared right after the fetch and before any assertion, so a failing ASSERT
        // cannot leave a file that the temporary directory is unable to delete.
        if (c.appendOnly) setAppendOnly(part, false);
        if (!c.appendOnly) {
            EXPECT_EQ(outcome, Downloader::Outcome(destination));
            EXPECT_EQ(readFile(destination), after);
            continue;
        }
        // New bytes after the old ones would be neither file.
        const auto* failure = std::get_if<Downloader::Failure>(&outcome);
        ASSERT_TRUE(failure);
        // The message made from an empty argument must start the failure's message.
        EXPECT_TRUE(failure->message.startsWith(Downloader::couldNotKeep({}).message))
            << failure->message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(destination));
        // The refused fetch leaves the kept part behind, so it is removed here.
        QFile::remove(part);
    }
}

TEST_F(DownloaderTest, AnAnswerThatIsNeitherFollowedNorTakenEndsAtOnce) {
    // The handlers own what they use, as the server's threads may outlive the test's locals.
    const auto sent = std::make_shared<std::atomic<size_t>>(0);
    const QByteArray archive = payload(3000, 'k');
    // The status comes from the path, so each case gets the endless body with a different code.
    server.server().Get(R"(/endless/(\d+))", [sent](const httplib::Request& request, httplib::Response& response) {
        test::serveEndless(response, std::stoi(request.matches[1]), sent);
    });
    // A followed redirect leads to a small archive, which must arrive whole.
    server.server().Get("/moved", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("Location", server.url(QStringLiteral("/archive")).toString().toStdString());
        response.status = 301;
        response.set_content("see elsewhere", "text/plain");
    });
    server.server().Get("/archive", [archive](const httplib::Request&, httplib::Response& response) {
        response.set_content(archive.toStdString(), "application/zip");
    });
    server.start();

    // Each refused status must end in exactly the failure that serverError builds for it.
    const auto refused = [](int status) { return Downloader::Outcome(Downloader::serverError(status)); };
    const FetchCase cases[] = {
        {"300 without a Location", "/endless/300", refused(300)},
        {"302 without a Location", "/endless/302", refused(302)},
        {"304", "/endless/304", refused(304)},
        {"401 asking for credentials", "/endless/401", refused(401)},
        {"407 asking for proxy credentials", "/endless/407", refused(407)},
        {"a redirect followed", "/moved", destination},
    };
    for (const FetchCase& c : cases) {
        SCOPED_TRACE(c.name);
        *sent = 0;
        Downloader downloader(partialFolder);
        // The expected size is the archive's 3000 bytes, which only the followed redirect ends
        // with.
        EXPECT_EQ(fetch(downloader, QString::fromLatin1(c.path), {}, archive.size()), c.outcome);
        // What the connection's buffers hold, far from the whole body.
        EXPECT_LT(sent->load(), test::endlessBytes / 4);
        // A refused answer keeps none of its body as a partial file.
        EXPECT_EQ(partialFiles(), 0);
    }
    // Only the redirect case writes the destination, and it is last, so the archive must be there
    // after the loop.
    EXPECT_EQ(readFile(destination), archive);
}

TEST_F(DownloaderTest, ConnectionFailuresAreToldInTheWordsTheViewsShow) {
    // Announces 1000 bytes and breaks off after 100.
    server.server().Get("/cut", [](const httplib::Request&, httplib::Response& response) {
        serveCut(response, payload(1000, 'm'), 100, "\"v1\"");
    });
    server.start();
    // A port taken from a listener that is then closed, so a connection to it is refused.
    quint16 unusedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        unusedPort = probe.serverPort();
    }  // closed again: nothing listens there now
    struct Case {
        const char* name;
        QUrl address;
        const char* message;
    };
    const Case cases[] = {
        {"nothing listens", QUrl(QStringLiteral("http://127.0.0.1:%1/archive").arg(unusedPort)), "Connection refused"},
        {"cut off", server.url(QStringLiteral("/cut")), "Connection closed"},
    };
    for (const Case& c : cases) {
        Downloader downloader(partialFolder);
        // Both ways a connection can fail must be retryable and carry exactly the connection's own
        // message.
        EXPECT_EQ(downloader.fetch(c.address, destination), Downloader::Outcome(Downloader::Failure{c.message, true}))
            << c.name;
    }
}

TEST_F(DownloaderTest, AnswerLargerThanExpectedIsStopped) {
    const QByteArray archive = payload(500'000, 'e');
    server.server().Get("/archive", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(archive.toStdString(), "application/zip");
    });
    server.start();
    Downloader downloader(partialFolder);
    // The server sends 500000 bytes where 1000 are expected; the fetch stops with
    // Ed25519::mismatchMessage and may not be retried.
    EXPECT_EQ(fetch(downloader, QStringLiteral("/archive"), {}, 1000),
              Downloader::Outcome(Downloader::Failure{Ed25519::mismatchMessage(), false}));
    EXPECT_FALSE(QFile::exists(destination));
    EXPECT_EQ(partialFiles(), 0);
    // No report may go past the expected size, so reading stops at the limit instead of taking the
    // rest.
    for (const auto& [received, total] : reports) EXPECT_LE(received, 1000);
}

TEST_F(DownloaderTest, CancellingKeepsWhatArrivedAndAlreadyCancelledMakesNoRequest) {
    const QByteArray archive = payload(400'000, 'f');
    // Past its first block the server holds until the client has asked to
    // stop, so that the client surely stops long before the end. The handler
    // owns the flag: the server's threads may outlive this test's locals.
    const auto stopAsked = std::make_shared<std::atomic<bool>>(false);
    server.server().Get("/archive", [&, stopAsked](const httplib::Request&, httplib::Response& response) {
        response.set_header("ETag", "\"v1\"");
        response.set_content_provider(size_t(archive.size()), "application/zip",
                                      [archive, stopAsked](size_t offset, size_t, httplib::DataSink& sink) {
                                          // Each block after the first waits up to 2000 × 10 ms,
                                          // about 20 s, unless the client has asked to stop, and
                                          // then at most 4096 bytes are written per call.
                                          for (int i = 0; offset > 0 && i < 2000 && !*stopAsked; ++i)
                                              std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                          return sink.write(archive.constData() + offset,
                                                            std::min<size_t>(4096, size_t(archive.size()) - offset));
                                      });
    });
    server.start();
    Downloader downloader(partialFolder);

    std::stop_source stopper;
    // A token stopped before the call must end in Cancelled without any request being sent.
    stopper.request_stop();
    EXPECT_EQ(fetch(downloader, QStringLiteral("/archive"), stopper.get_token()),
              Downloader::Outcome(Downloader::Cancelled{}));
    EXPECT_TRUE(server.requests().empty());

    std::stop_source midway;
    const auto outcome = downloader.fetch(
        server.url(QStringLiteral("/archive")), destination,
        [&](qint64 received, qint64) {
            if (received <= 0) return;
            midway.request_stop();
            *stopAsked = true;
        },
        midway.get_token());
    EXPECT_EQ(outcome, Downloader::Outcome(Downloader::Cancelled{}));
    // A cancelled transfer keeps what arrived: one partial file, and a record that allows a
    // resume.
    EXPECT_TRUE(downloader.canResume(server.url(QStringLiteral("/archive"))));
    EXPECT_EQ(partialFiles(), 1);

    // Two fetches while one record exists: the first takes it.
    EXPECT_EQ(fetch(downloader, QStringLiteral("/archive")), Downloader::Outcome(destination));
    EXPECT_EQ(readFile(destination), archive);
    // The resuming fetch asks for a range.
    EXPECT_FALSE(server.requests().back().header("Range").empty());
    EXPECT_EQ(fetch(downloader, QStringLiteral("/archive")), Downloader::Outcome(destination));
    // The record was used up by the fetch before, so this one asks for no range.
    EXPECT_TRUE(server.requests().back().header("Range").empty());
}

TEST_F(DownloaderTest, APartialFileReplacedByALinkIsNeverWrittenThrough) {
    const QByteArray archive = payload(200'000, 'g');
    // The first request is cut off; later ones get the whole file or the range asked for.
    std::atomic<int> served = 0;
    server.server().Get("/archive", [&](const httplib::Request&, httplib::Response& response) {
        if (served++ == 0) return serveCut(response, archive, 80'000, "\"v1\"");
        response.set_header("ETag", "\"v1\"");
        response.set_content(archive.toStdString(), "application/zip");
    });
    server.start();
    Downloader downloader(partialFolder);
    ASSERT_TRUE(std::holds_alternative<Downloader::Failure>(fetch(downloader, QStringLiteral("/archive"))));
    const QStringList parts = QDir(partialFolder).entryList(QDir::Files);
    ASSERT_EQ(parts.size(), 1);

    // Someone puts a link to another file of the same size in its place.
    const QString victim = dir.filePath(QStringLiteral("victim"));
    // The same size as the kept part, so a check of size alone would take the link for it.
    const QByteArray precious(80'000, 'p');
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(precious);
    file.close();
    const QString part = QDir(partialFolder).filePath(parts.front());
    ASSERT_TRUE(QFile::remove(part));
    // The kept part is replaced by a symbolic link to another file.
    ASSERT_TRUE(QFile::link(victim, part));

    EXPECT_EQ(fetch(downloader, QStringLiteral("/archive")), Downloader::Outcome(destination));
    // The linked file is left unchanged, and the destination holds the whole archive as a regular
    // file.
    EXPECT_EQ(readFile(victim), precious);
    EXPECT_FALSE(QFileInfo(destination).isSymLink());
    EXPECT_EQ(readFile(destination), archive);
}

TEST_F(DownloaderTest, AStalledServerEndsWithTheConnectionMessage) {
    // The handlers own what they use: the server's threads may still be in one
    // when this test's locals are gone.
    const auto release = std::make_shared<std::atomic<bool>>(false);
    // Holds a handler for up to 100 × 20 ms, about 2 s, unless released, far longer than the 300
    // ms the Downloader is given below.
    auto stall = [release] {
        for (int i = 0; i < 100 && !*release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    const QByteArray archive = payload(100'000, 'h');
    // Stalls before sending anything at all.
    server.server().Get("/silent", [stall](const httplib::Request&, httplib::Response& response) {
        stall();
        response.set_content("late", "text/plain");
    });
    server.server().Get("/midway", [archive, stall](const httplib::Request&, httplib::Response& response) {
        response.set_header("ETag", "\"v1\"");
        response.set_content_provider(size_t(archive.size()), "application/zip",
                                      [archive, stall](size_t offset, size_t, httplib::DataSink& sink) {
                                          // Sends the first 1000 bytes of the announced 100000 and
                                          // then stalls before dropping the connection.
                                          if (offset > 0) {
                                              stall();
                                              return false;
                                          }
                                          return sink.write(archive.constData(), 1000);
                                      });
    });
    server.start();
    struct Case {
        const char* name;
        const char* path;
        bool resumable;
    };
    for (const Case c :
         {Case{"no answer at all", "/silent", false}, Case{"silent after some bytes", "/midway", true}}) {
        *release = false;
        // The 300 ms given as the first Options value is what turns a stall into a failure here.
        Downloader downloader(partialFolder, Downloader::Options{std::chrono::milliseconds(300), {}});
        EXPECT_EQ(fetch(downloader, QString::fromLatin1(c.path)),
                  Downloader::Outcome(Downloader::Failure{"Check your connection and try again.", true}))
            << c.name;
        // Only the answer that sent bytes before it stalled leaves something to resume; at the end
        // of each case the server is released.
        EXPECT_EQ(downloader.canResume(server.url(QString::fromLatin1(c.path))), c.resumable) << c.name;
        *release = true;
    }
}

// An answer that stops short of the file is kept for the next fetch, which
// completes it, whether the answer said its length or not (the size the
// caller expects says it then), and whatever trailers the next answer ends
// with: a whole new file after a changed one is kept whole.
TEST_F(DownloaderTest, AShortAnswerIsKeptAndTheNextOneCompletesIt) {
    struct Case {
        const char* name;
        QByteArray first;   // an answer without the whole file
        QByteArray second;  // the answer to the fetch after it
        QByteArray file;    // what the second fetch leaves at the destination
    };
    // A chunked answer with no length, ETag v1.
    const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nTransfer-Encoding: chunked\r\n\r\n";
    // In the first case the server ends its chunked answer cleanly with a zero chunk, yet after 5
    // of the 10 expected bytes; in the second a 10-byte answer breaks off after 5. The second
    // answer of the second case has a trailer line holding a single space.
    const Case cases[] = {
        {"no length, ended cleanly short of the size expected", chunkedHead + "5\r\n12345\r\n0\r\n\r\n",
         "HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nContent-Range: bytes 5-9/10\r\nContent-Length: 5\r\n\r\n67890",
         "1234567890"},
        {"cut off, then answered whole with a blank trailer line",
         "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nContent-Length: 10\r\n\r\n12345",
         "HTTP/1.1 200 OK\r\nETag: \"v2\"\r\nTransfer-Encoding: chunked\r\n\r\na\r\nabcdefghij\r\n0\r\n \r\n\r\n",
         "abcdefghij"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first connection gets the first answer and every later one the second, each closed
        // after writing.
        test::RawServer raw([&](QTcpSocket& socket, const QByteArray&, int number) {
            socket.write(number == 0 ? c.first : c.second);
            socket.disconnectFromHost();
        });
        ASSERT_TRUE(raw.isListening());
        QFile::remove(destination);
        Downloader downloader(partialFolder);
        const QUrl address = raw.url(QStringLiteral("/archive"));
        // The RawServer answers from this thread's event loop, so the fetch runs on another thread
        // while qWaitFor spins the loop, up to 30 s; the expected size of 10 is passed each time.
        auto fetchAside = [&] {
            auto outcome = std::async(std::launch::async,
                                      [&] { return downloader.fetch(address, destination, {}, {}, qint64(10)); });
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30'000));
            return outcome.get();
        };

        const Downloader::Outcome first = fetchAside();
        const auto* failure = std::get_if<Downloader::Failure>(&first);
        // A short answer fails as retryable and keeps its 5 bytes.
        EXPECT_TRUE(failure && failure->retryable);
        EXPECT_TRUE(downloader.canResume(address));
        EXPECT_FALSE(QFile::exists(destination));

        EXPECT_EQ(fetchAside(), Downloader::Outcome(destination));
        EXPECT_EQ(readFile(destination), c.file);
        ASSERT_EQ(raw.connections(), 2);
        // In both cases the second request asks for the bytes after the 5 kept ones, even where
        // the answer turns out to be a new version.
        EXPECT_TRUE(raw.request(1).contains("\r\nRange: bytes=5-\r\n")) << raw.request(1).constData();
        EXPECT_EQ(partialFiles(), 0);
    }
}

namespace {

// What each fetch of a resumable transfer asks and gets, in order.
struct Step {
    std::optional<qint64> expected;  // the size the caller expects
    QByteArray answer;               // what the server sends; none: no request is made
    const char* range;               // the Range the request asks, "" for none
    Downloader::Outcome outcome;     // an empty destination stands for the test's own
};

// How every first answer that breaks off short ends.
const Downloader::Failure cutOff{QStringLiteral("Connection closed"), true};

// Fetches `steps` in turn from a raw server that sends each step's answer
// on a connection of its own and closes it; the destination ends holding `file`.
void fetchInTurn(const QString& partialFolder, const QString& destination, const std::vector<Step>& steps,
                 const QByteArray& file) {
    // Only steps with an answer are served, in order, so the n-th connection gets the n-th answer.
    std::vector<QByteArray> answers;
    for (const Step& step : steps)
        if (!step.answer.isEmpty()) answers.push_back(step.answer);
    test::RawServer raw([&](QTcpSocket& socket, const QByteArray&, int number) {
        // A connection past the list of answers is closed with nothing sent.
        if (number < int(answers.size())) socket.write(answers[size_t(number)]);
        socket.disconnectFromHost();
    });
    ASSERT_TRUE(raw.isListening());
    QFile::remove(destination);
    Downloader downloader(partialFolder);
    const QUrl address = raw.url(QStringLiteral("/archive"));
    int requests = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& step = steps[i];
        // Runs on another thread for the same reason as in the test above: the raw server needs
        // this thread's event loop.
        auto outcome = std::async(std::launch::async,
                                  [&] { return downloader.fetch(address, destination, {}, {}, step.expected); });
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30'000));
        const auto* path = std::get_if<QString>(&step.outcome);
        // An empty path in a step stands for the destination, which the step cannot know.
        EXPECT_EQ(outcome.get(), path && path->isEmpty() ? Downloader::Outcome(destination) : step.outcome);
        if (step.answer.isEmpty()) {
            // A step without an answer must be settled without connecting at all.
            EXPECT_EQ(raw.connections(), requests) << "a request was made";
            continue;
        }
        ASSERT_EQ(raw.connections(), ++requests);
        const QByteArray request = raw.request(requests - 1);
        const qsizetype at = request.indexOf("\r\nRange: ");
        // Takes the Range value from the header line: "\r\nRange: " is 9 characters, and the
        // search for its CR starts past the leading one, so "...\r\nRange: bytes=5-\r\n" gives
        // "bytes=5-".
        const QByteArray range = at < 0 ? QByteArray() : request.mid(at + 9, request.indexOf('\r', at + 2) - at - 9);
        EXPECT_EQ(range, step.range);
    }
    // Every sequence must end with the file in place and nothing kept to resume.
    EXPECT_EQ(readFile(destination), file);
    EXPECT_FALSE(downloader.canResume(address));
    EXPECT_EQ(QDir(partialFolder).entryList(QDir::Files).size(), 0);
}

}  // namespace

// A kept file may already hold the whole file, when the answer had no length
// and broke off after its last byte: the next fetch hands it over to be
// checked, without asking past its end, or takes a 416 giving its very length
// as saying so. Any other refusal of the range, and a 206 of another part
// than the one asked for, drop the kept bytes so that the next fetch starts
// from zero; a kept file longer than expected is never resumed.
TEST_F(DownloaderTest, AKeptFileThatHoldsEveryByteIsHandedOverAndOtherAnswersToARangeStartAgain) {
    const QByteArray file = "0123456789";
    // All ten bytes arrive, but without the closing zero chunk, so the answer ends as cut off
    // while every byte of it is kept.
    const QByteArray chunkedWhole =
        "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n01234\r\n5\r\n56789\r\n";
    // Announces ten bytes and sends five.
    const QByteArray cutHalf = "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nContent-Length: 10\r\n\r\n01234";
    const QByteArray whole = "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nContent-Length: 10\r\n\r\n0123456789";
    // Builds a 416 with the given Content-Range and any extra header lines.
    auto unsatisfied = [](const char* contentRange, const char* extra = "") {
        return QByteArray("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: ") + contentRange + "\r\n" + extra +
               "Content-Length: 0\r\n\r\n";
    };
    // A 416 that does not confirm the kept length fails as retryable.
    const Downloader::Failure refused416{
        QStringLiteral("The update server answered with an error (416). Try again later."), true};
    const Downloader::Failure wrongPart{
        QStringLiteral("The update server sent the wrong part of the download. Try again."), true};
    // Empty: the destination, as fetchInTurn reads it.
    const QString here;  // the destination
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QByteArray file;
    };
    const Case cases[] = {
        {"every byte kept, no size expected: a 416 with the kept length",
         {{std::nullopt, chunkedWhole, "", cutOff}, {std::nullopt, unsatisfied("bytes */10"), "bytes=10-", here}},
         file},
        {"every byte kept, the size expected: no request", {{10, chunkedWhole, "", cutOff}, {10, {}, "", here}}, file},
        {"every byte kept, the expected size taken on the resume only",
         {{std::nullopt, chunkedWhole, "", cutOff}, {10, {}, "", here}},
         file},
        {"a 416 of another length starts again from zero",
         {{std::nullopt, cutHalf, "", cutOff},
          {std::nullopt, unsatisfied("bytes */8"), "bytes=5-", refused416},
          {std::nullopt, whole, "", here}},
         file},
        {"a 416 without a length starts again from zero",
         {{std::nullopt, cutHalf, "", cutOff},
          {std::nullopt, unsatisfied("bytes 0-4/10"), "bytes=5-", refused416},
          {std::nullopt, whole, "", here}},
         file},
        {"a 416 of the kept length for another version starts again from zero",
         {{std::nullopt, chunkedWhole, "", cutOff},
          {std::nullopt, unsatisfied("bytes */10", "ETag: \"v2\"\r\n"), "bytes=10-", refused416},
          {std::nullopt, whole, "", here}},
         file},
        {"a 206 from the first byte starts again from zero",
         {{std::nullopt, cutHalf, "", cutOff},
          {std::nullopt,
           "HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nContent-Range: bytes 0-9/10\r\nContent-Length: "
           "10\r\n\r\n0123456789",
           "bytes=5-", wrongPart},
          {std::nullopt, whole, "", here}},
         file},
        {"a 206 without a Content-Range starts again from zero",
         {{std::nullopt, cutHalf, "", cutOff},
          {std::nullopt, "HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nContent-Length: 5\r\n\r\n56789", "bytes=5-",
           wrongPart},
          {std::nullopt, whole, "", here}},
         file},
        {"more kept than now expected starts again from zero",
         {{std::nullopt, cutHalf, "", cutOff},
          {4, "HTTP/1.1 200 OK\r\nETag: \"v9\"\r\nContent-Length: 4\r\n\r\nabcd", "", here}},
         "abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fetchInTurn(partialFolder, destination, c.steps, c.file);
    }
}

namespace {

// Writes a certificate for 127.0.0.1 signed by its own key, and the key, as PEM files.
bool writeSelfSigned(const QString& certificatePath, const QString& keyPath) {
    // A new P-256 key, which also signs the certificate below.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    if (!key || !certificate) return false;
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Valid from now until 3600 s later.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer and subject are the same name, which makes the certificate self-signed.
    X509_set_issuer_name(certificate.get(), name);
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) return false;
    // The PEM writers return 1 on success, and a file that cannot be opened also counts as
    // failure.
    auto write = [](const QString& path, auto&& put) {
        std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new_file(QFile::encodeName(path).constData(), "w"), BIO_free);
        return out && put(out.get()) == 1;
    };
    return write(certificatePath, [&](BIO* out) { return PEM_write_bio_X509(out, certificate.get()); }) &&
           write(keyPath, [&](BIO* out) {
               // No cipher is given, so the key is written unencrypted.
               return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
           });
}

}  // namespace

// A refusal that cannot change is not worth another try: the redirect to
// an address we may not follow, a TLS handshake or certificate refused,
// header lines past the budget (one line of 150 KiB included, which the
// library cannot hold). A connection cut in the middle of the handshake may
// go through another time.
TEST_F(DownloaderTest, RefusalsThatCannotChangeAreNotRetryable) {
    // Answers whatever arrives with `reply`; with none, closes the connection
    // or resets it.
    struct Plain {
        // A plain TCP server, answered from this thread's event loop, that counts connections.
        QTcpServer server;
        QByteArray reply;
        bool reset;
        int connections = 0;
        Plain(QByteArray answer, bool resets) : reply(std::move(answer)), reset(resets) {
            server.listen(QHostAddress::LocalHost);
            QObject::connect(&server, &QTcpServer::newConnection, [this] {
                while (QTcpSocket* socket = server.nextPendingConnection()) {
                    ++connections;
                    // The socket is the context, so the handler goes away with it.
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                        if (!reply.isEmpty()) {
                            // The request is read and ignored; the same fixed reply goes back
                            // whatever was asked.
                            socket->readAll();
                            socket->write(reply);
                            socket->disconnectFromHost();
                            return;
                        }
                        // Closed at once, without waiting to linger: the system resets the connection.
                        const linger now{1, 0};
                        if (reset)
                            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
                        socket->abort();
                    });
                }
            });
        }
        // The https address points at the same plain server, so the client's TLS greeting gets an
        // HTTP reply or none, and the handshake fails.
        QUrl https() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/archive").arg(server.serverPort())); }
        QUrl http() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/archive").arg(server.serverPort())); }
    };
    struct Case {
        const char* name;
        QByteArray reply;
        bool https;
        const char* message;  // the start of the message
        bool retryable;
        bool resets;  // with no reply: the connection is reset, else closed
    };
    // 150 KiB, used both as a header value and as a status reason.
    const QByteArray huge(150 * 1024, 'h');
    const Case cases[] = {
        {"a redirect to an address we may not follow",
         "HTTP/1.1 301 Moved\r\nLocation: ftp://127.0.0.1/archive\r\nContent-Length: 0\r\n\r\n", false,
         "Insecure redirect", false, false},
        {"plain text where TLS was asked", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true,
         "SSL handshake failed", false, false},
        {"one header line of 150 KiB", "HTTP/1.1 200 OK\r\nX-Huge: " + huge + "\r\nContent-Length: 5\r\n\r\nhello",
         false, "Too large response headers", false, false},
        {"a status line of 150 KiB", "HTTP/1.1 200 " + huge + "\r\nContent-Length: 5\r\n\r\nhello", false,
         "Too large response headers", false, false},
        {"the connection reset in the handshake", {}, true, "", true, true},
        {"the connection closed in the handshake", {}, true, "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plain plain(c.reply, c.resets);
        ASSERT_TRUE(plain.server.isListening());
        Downloader downloader(partialFolder);
        // Plain is served by this thread's event loop, so the fetch runs on another thread while
        // qWaitFor spins it.
        auto outcome = std::async(std::launch::async, [&] {
            return downloader.fetch(c.https ? plain.https() : plain.http(), destination, {}, {}, qint64(5));
        });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30'000));
        const Downloader::Outcome ended = outcome.get();
        const auto* failure = std::get_if<Downloader::Failure>(&ended);
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->message.startsWith(QLatin1String(c.message))) << failure->message.toStdString();
        EXPECT_EQ(failure->retryable, c.retryable) << failure->message.toStdString();
        // Exactly one connection: the fetch makes no second try of its own.
        EXPECT_EQ(plain.connections, 1);
        EXPECT_EQ(partialFiles(), 0);
    }

    // A TLS server whose certificate nobody vouches for.
    const QString certificate = dir.filePath(QStringLiteral("certificate.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    ASSERT_TRUE(writeSelfSigned(certificate, key));
    httplib::SSLServer tls(QFile::encodeName(certificate).constData(), QFile::encodeName(key).constData());
    ASSERT_TRUE(tls.is_valid());
    std::atomic<int> asked = 0;
    tls.Get("/archive", [&asked](const httplib::Request&, httplib::Response& response) {
        ++asked;
        response.set_content("hello", "application/zip");
    });
    // The port is chosen by the system on the loopback address.
    const int port = tls.bind_to_any_port("127.0.0.1");
    // httplib's listen blocks, so the TLS server runs on its own thread, and is stopped and joined
    // once the fetch has ended.
    std::thread serving([&tls] { tls.listen_after_bind(); });
    Downloader downloader(partialFolder);
    const Downloader::Outcome ended =
        downloader.fetch(QUrl(QStringLiteral("https://127.0.0.1:%1/archive").arg(port)), destination, {}, {}, 5);
    tls.stop();
    serving.join();
    const auto* failure = std::get_if<Downloader::Failure>(&ended);
    ASSERT_TRUE(failure);
    // In the user's words, not the library's ("SSL peer certificate or SSH remote key was not OK").
    EXPECT_EQ(failure->message, QStringLiteral("SSL handshake failed: The server's certificate is not trusted"));
    EXPECT_FALSE(failure->retryable);
    // The client refused the certificate, so the handler never ran.
    EXPECT_EQ(asked, 0);
}

TEST(ProgressThrottle, ReportsFirstThenOncePerTenthOfASecond) {
    using namespace std::chrono_literals;
    // All times are built from a fixed point an hour after the clock's epoch, so the test does not
    // depend on the real clock.
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    struct Step {
        std::chrono::milliseconds at;
        bool reports;
    };
    // Traced: 0 ms reports; 50 and 100 ms do not, since exactly a tenth is not enough; 101 ms
    // reports; 150 ms is only 49 ms after it, and does not; 250 ms is 149 ms after it, and
    // reports.
    const Step steps[] = {{0ms, true}, {50ms, false}, {100ms, false}, {101ms, true}, {150ms, false}, {250ms, true}};
    ProgressThrottle throttle;
    for (const Step& step : steps) EXPECT_EQ(throttle.due(start + step.at), step.reports) << step.at.count();
}

#include "Brimtone/Platform/HttpClient.hpp"

#include "Brimtone/Support/RawServer.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>

using namespace brimtone;

// Whoever asked going away ends the transfer at once: the answer, which has
// begun and would go on for as long as the transfer timeout allows, is never
// delivered to anyone.
TEST(HttpClient, TheAskerOrTheClientGoneStopsTheTransfer) {
    struct Case {
        const char* name;
        bool clientGoes;  // else the context
    };
    for (const Case c : {Case{"the context goes", false}, Case{"the client goes", true}}) {
        SCOPED_TRACE(c.name);
        // The server answers the head and one piece of the body, then keeps silent.
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        QPointer<QTcpSocket> connection;
        bool answerBegun = false;
        bool closedByClient = false;
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            connection = server.nextPendingConnection();
            QObject::connect(connection, &QTcpSocket::readyRead, [&] {
                connection->readAll();
                connection->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n");
                answerBegun = true;
            });
            QObject::connect(connection, &QTcpSocket::disconnected, [&] { closedByClient = true; });
        });

        auto client = std::make_unique<Http::Client>();
        auto context = std::make_unique<QObject>();
        bool answered = false;
        Http::Request request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/slow").arg(server.serverPort()));
        client->fetch(request, 1 << 20, context.get(), [&](const Http::Reply&) { answered = true; });
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return answerBegun && connection && connection->bytesToWrite() == 0; }, 10'000));
        if (c.clientGoes) {
            client.reset();
        } else {
            context.reset();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return closedByClient; }, 10'000));
        client.reset();
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(answered);
    }
}

// Header lines that never end are cut off like a body, wherever they come:
// the request fails and only what the connection's buffers hold went out,
// so the memory stays flat however long the server would go on.
TEST(HttpClient, EndlessHeaderLinesEndTheRequest) {
    constexpr qint64 bound = qint64(64) << 20;
    const QByteArray filler = QByteArray(1000, 'f');
    struct Case {
        const char* name;
        QByteArray opening;  // sent once
        QByteArray line;     // then sent again and again
    };
    const Case cases[] = {
        {"a head that never ends", "HTTP/1.1 200 OK\r\n", "X-Filler: " + filler + "\r\n"},
        {"trailers that never end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n",
         "X-Trailer: " + filler + "\r\n"},
        {"interim answers that never end", {}, "HTTP/1.1 100 Continue\r\nX-Filler: " + filler + "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 sent = 0;
        QPointer<QTcpSocket> connection;
        auto more = [&] {
            while (connection && connection->bytesToWrite() < 256 * 1024 && sent < bound)
                sent += connection->write(c.line);
        };
        test::RawServer server([&](QTcpSocket& socket, const QByteArray&, int) {
            connection = &socket;
            QObject::connect(&socket, &QTcpSocket::bytesWritten, more);
            socket.write(c.opening);
            more();
        });
        ASSERT_TRUE(server.isListening());
        Http::Client client;
        QObject context;
        std::optional<Http::Reply> reply;
        Http::Request request;
        request.url = server.url(QStringLiteral("/head"));
        // Shorter than the default so that a client which reads on ends soon after the server's bound.
        request.transferTimeout = std::chrono::seconds(2);
        client.fetch(request, 1 << 20, &context, [&](const Http::Reply& r) { reply = r; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 120'000));
        EXPECT_EQ(reply->result.ending, Http::Ending::failed);
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.closed(0); }, 10'000));
        EXPECT_LT(sent, bound / 4);
    }
}

// Interim answers say the real one is still to come; they are not progress,
// so a server that sends only them is timed out like a silent one, whatever
// the request.
TEST(HttpClient, InterimAnswersAloneAreSilence) {
    for (const char* method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        QTimer flood;
        QPointer<QTcpSocket> connection;
        QObject::connect(&flood, &QTimer::timeout, [&] {
            if (connection) connection->write("HTTP/1.1 100 Continue\r\n\r\n");
        });
        test::RawServer server([&](QTcpSocket& socket, const QByteArray&, int) {
            connection = &socket;
            flood.start(10);
        });
        ASSERT_TRUE(server.isListening());
        Http::Client client;
        QObject context;
        std::optional<Http::Reply> reply;
        Http::Request request;
        request.url = server.url(QStringLiteral("/interim"));
        request.method = method;
        request.body = "{}";
        request.transferTimeout = std::chrono::milliseconds(500);
        client.fetch(request, 1 << 20, &context, [&](const Http::Reply& r) { reply = r; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 30'000)) << "never timed out";
        EXPECT_EQ(reply->result.ending, Http::Ending::timedOut);
        EXPECT_GT(server.connections(), 0);
    }
}

// The lines after a chunked body are trailers: whatever they hold, a blank
// one among them included, the head handler hears of one head and the body
// arrives whole.
TEST(HttpClient, TrailersNeverMakeASecondHead) {
    struct Case {
        const char* name;
        QByteArray ending;  // after the last chunk
    };
    const Case cases[] = {
        {"no trailers", "0\r\n\r\n"},
        {"a blank trailer line", "0\r\n \r\n\r\n"},
        {"a trailer, then a blank one", "0\r\nX-Checksum: 1\r\n\t\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RawServer server([&](QTcpSocket& socket, const QByteArray&, int) {
            socket.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n" + c.ending);
            socket.disconnectFromHost();
        });
        ASSERT_TRUE(server.isListening());
        Http::Request request;
        request.url = server.url(QStringLiteral("/trailers"));
        std::atomic<int> heads = 0;
        QByteArray body;
        auto transfer = std::async(std::launch::async, [&] {
            return Http::perform(
                request,
                [&](const Http::Head&) {
                    ++heads;
                    return true;
                },
                [&](QByteArrayView piece) {
                    body.append(piece);
                    return true;
                });
        });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return transfer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30'000));
        EXPECT_EQ(transfer.get().ending, Http::Ending::finished);
        EXPECT_EQ(heads, 1);
        EXPECT_EQ(body, "hello");
    }
}

// Quitting stops every transfer, whoever asked for it and however slow its
// server: the one under way ends as cancelled, one asked for afterwards
// makes no request, and none is left running.
TEST(HttpClient, StoppingEveryTransferEndsThoseUnderWayAndLater) {
    test::RawServer server([](QTcpSocket& socket, const QByteArray&, int) {
        socket.write("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nx");  // and then nothing
    });
    ASSERT_TRUE(server.isListening());
    Http::StopEveryTransfer quitting;
    Http::Client client;
    QObject context;
    Http::Request request;
    request.url = server.url(QStringLiteral("/slow"));
    std::optional<Http::Reply> underWay;
    client.fetch(request, 1 << 20, &context, [&](const Http::Reply& r) { underWay = r; });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.connections() == 1 && server.socket(0) && server.socket(0)->bytesToWrite() == 0; },
        10'000));

    quitting.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return underWay.has_value(); }, 10'000));
    EXPECT_EQ(underWay->result.ending, Http::Ending::cancelled);
    EXPECT_TRUE(quitting.waitUntilNoneRuns(std::chrono::seconds(10)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.closed(0); }, 10'000));

    std::optional<Http::Reply> later;
    client.fetch(request, 1 << 20, &context, [&](const Http::Reply& r) { later = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.has_value(); }, 10'000));
    EXPECT_EQ(later->result.ending, Http::Ending::cancelled);
    EXPECT_EQ(server.connections(), 1);
}

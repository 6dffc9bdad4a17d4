#include "Brimtone/Platform/HttpClient.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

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

// A head that never ends is cut off like a body: the request fails and only
// what the connection's buffers hold went out.
TEST(HttpClient, AnEndlessHeadEndsTheRequest) {
    constexpr qint64 bound = qint64(64) << 20;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QPointer<QTcpSocket> connection;
    qint64 sent = 0;
    bool closedByClient = false;
    const QByteArray line = "X-Filler: " + QByteArray(1000, 'f') + "\r\n";
    auto more = [&] {
        while (connection && connection->bytesToWrite() < 256 * 1024 && sent < bound) sent += connection->write(line);
    };
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        connection = server.nextPendingConnection();
        QObject::connect(connection, &QTcpSocket::readyRead, [&] {
            connection->readAll();
            connection->write("HTTP/1.1 200 OK\r\n");
            more();
        });
        QObject::connect(connection, &QTcpSocket::bytesWritten, more);
        QObject::connect(connection, &QTcpSocket::disconnected, [&] { closedByClient = true; });
    });
    Http::Client client;
    QObject context;
    std::optional<Http::Reply> reply;
    Http::Request request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/head").arg(server.serverPort()));
    client.fetch(request, 1 << 20, &context, [&](const Http::Reply& r) { reply = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 60'000));
    EXPECT_EQ(reply->result.ending, Http::Ending::failed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return closedByClient; }, 10'000));
    EXPECT_LT(sent, bound / 4);
}

#include "Brimtone/Platform/HttpClient.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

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

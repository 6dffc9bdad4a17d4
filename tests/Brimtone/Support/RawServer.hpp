#pragma once
// A loopback server whose answers the test writes byte by byte (heads,
// chunks, trailers, interim answers, as slowly or as endlessly as it likes),
// for answers no HTTP library would send. It lives on the test's thread: the
// test turns the event loop while the client works on another.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <vector>

namespace brimtone::test {

class RawServer {
public:
    // Called once per connection with the request's head (and what came
    // with it) as soon as the head is whole; the number counts connections from 0.
    using Answer = std::function<void(QTcpSocket& connection, const QByteArray& request, int number)>;

    explicit RawServer(Answer answer) : answer_(std::move(answer)) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                const int number = int(connections_.size());
                connections_.push_back({socket, {}, false, false});
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, number] { read(number); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket,
                                 [this, number] { connections_[size_t(number)].closed = true; });
            }
        });
    }

    bool isListening() const { return server_.isListening(); }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }
    int connections() const { return int(connections_.size()); }
    QByteArray request(int number) const { return connections_.at(size_t(number)).request; }
    // Whether the client closed that connection.
    bool closed(int number) const { return connections_.at(size_t(number)).closed; }
    QTcpSocket* socket(int number) const { return connections_.at(size_t(number)).socket; }

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray request;
        bool answered = false;
        bool closed = false;
    };
    void read(int number) {
        Connection& connection = connections_[size_t(number)];
        if (!connection.socket) return;
        connection.request += connection.socket->readAll();
        if (connection.answered || !connection.request.contains("\r\n\r\n")) return;
        connection.answered = true;
        answer_(*connection.socket, connection.request, number);
    }

    Answer answer_;
    QTcpServer server_;
    std::vector<Connection> connections_;
};

}  // namespace brimtone::test

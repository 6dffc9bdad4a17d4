#include "Brimtone/Platform/CappedBody.hpp"

#include <QNetworkReply>

namespace brimtone::CappedBody {

namespace {

constexpr qint64 readBufferBytes = 64 * 1024;

// Lives as the reply's child and holds what arrived so far.
class Collector final : public QObject {
public:
    Collector(QNetworkReply* reply, qint64 limit) : QObject(reply), reply_(reply), limit_(limit) {
        setObjectName(QStringLiteral("CappedBody"));
        connect(reply, &QNetworkReply::readyRead, this, &Collector::read);
    }

    void read() {
        if (!reply_->isOpen()) return;  // aborted
        const QByteArray bytes = reply_->readAll();
        if (exceeded_) return;
        if (body_.size() + bytes.size() > limit_) {
            exceeded_ = true;
            body_.clear();
            // Aborting inside the reply's own signal confuses it.
            QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        body_ += bytes;
    }

    std::optional<QByteArray> take() {
        read();
        if (exceeded_) return std::nullopt;
        return std::exchange(body_, {});
    }

private:
    QNetworkReply* reply_;
    qint64 limit_;
    QByteArray body_;
    bool exceeded_ = false;
};

}  // namespace

void watch(QNetworkReply* reply, qint64 limitBytes) {
    // A small read buffer holds the transfer back until the body was taken.
    reply->setReadBufferSize(readBufferBytes);
    new Collector(reply, limitBytes);
}

std::optional<QByteArray> take(QNetworkReply* reply) {
    // Only watch() names a child so.
    auto* collector = reply->findChild<QObject*>(QStringLiteral("CappedBody"), Qt::FindDirectChildrenOnly);
    if (!collector) return reply->readAll();
    return static_cast<Collector*>(collector)->take();
}

}  // namespace brimtone::CappedBody

#include "Brimtone/Diagnostics/FeedbackUpload.hpp"

#include "Brimtone/Platform/CappedBody.hpp"
#include "Brimtone/Platform/SecureAddress.hpp"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace brimtone::FeedbackUpload {

std::optional<QUrl> address(const QString& baseAddress) {
    // The report carries an e-mail address, machine details and file names.
    const QUrl url(baseAddress + "/v1/feedback", QUrl::StrictMode);
    if (!SecureAddress::isAllowed(url)) return std::nullopt;
    return url;
}

void post(QNetworkAccessManager& network, const QString& baseAddress, const QByteArray& body, QObject* context,
          std::function<void(Outcome)> done) {
    const auto url = address(baseAddress);
    if (!url) {
        // Answered on the next turn of the event loop, like every other outcome.
        QTimer::singleShot(0, context, [done] { done(Outcome::failed); });
        return;
    }
    QNetworkRequest request(*url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setTransferTimeout(timeoutMilliseconds);
    // A redirect is an answer other than 201, never a second post elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network.post(request, body);
    CappedBody::watch(reply, replyLimitBytes);
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done] {
        // Only the status counts; a reply past the limit was cut off and is no answer.
        if (!CappedBody::take(reply)) return done(Outcome::failed);
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && status.toInt() == 201) return done(Outcome::sent);
        if (status.isValid() && status.toInt() == 429) return done(Outcome::limited);
        done(Outcome::failed);
    });
    // Without the context the answer has nowhere to go.
    QObject::connect(context, &QObject::destroyed, reply, [reply] { reply->abort(); });
}

std::optional<QString> problem(Outcome outcome, const QString& supportAddress) {
    switch (outcome) {
    case Outcome::sent: return std::nullopt;
    case Outcome::limited:
        return QString("That’s a lot of feedback in one hour. Try again later, or write to %1.").arg(supportAddress);
    case Outcome::failed: break;
    }
    return QString("Couldn’t send it. Check your connection, or write to %1.").arg(supportAddress);
}

}  // namespace brimtone::FeedbackUpload

#include "Brimtone/Diagnostics/FeedbackUpload.hpp"

#include "Brimtone/Platform/HttpClient.hpp"
#include "Brimtone/Platform/SecureAddress.hpp"

#include <QTimer>

namespace brimtone::FeedbackUpload {

std::optional<QUrl> address(const QString& baseAddress) {
    // The report carries an e-mail address, machine details and file names.
    const QUrl url(baseAddress + "/v1/feedback", QUrl::StrictMode);
    if (!SecureAddress::isAllowed(url)) return std::nullopt;
    return url;
}

void post(Http::Client& network, const QString& baseAddress, const QByteArray& body, QObject* context,
          std::function<void(Outcome)> done) {
    const auto url = address(baseAddress);
    if (!url) {
        // Answered on the next turn of the event loop, like every other outcome.
        QTimer::singleShot(0, context, [done] { done(Outcome::failed); });
        return;
    }
    Http::Request request;
    request.url = *url;
    request.method = "POST";
    request.body = body;
    request.headers.emplace_back("Content-Type", "application/json");
    request.transferTimeout = std::chrono::milliseconds(timeoutMilliseconds);
    // A redirect is an answer other than 201, never a second post elsewhere.
    request.redirects = Http::Redirects::none;
    // Without the context the answer has nowhere to go: its end stops the transfer.
    network.fetch(std::move(request), replyLimitBytes, context, [done](const Http::Reply& reply) {
        // Only the status counts; a reply past the limit was cut off and is no answer.
        if (reply.succeeded() && reply.result.status == 201) return done(Outcome::sent);
        if (reply.result.status == 429) return done(Outcome::limited);
        done(Outcome::failed);
    });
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

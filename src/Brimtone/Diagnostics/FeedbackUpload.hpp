#pragma once
// The one POST of a feedback report to the update service's "/v1/feedback".
// Only 201 counts as delivered; 429 is the service's hourly limit; anything
// else (another status, no connection, an unusable address) is a failure.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QObject;

namespace brimtone::Http {
class Client;
}

namespace brimtone::FeedbackUpload {

enum class Outcome { sent, limited, failed };

inline constexpr int timeoutMilliseconds = 20'000;
// The service answers with a status and a few words; more is cut off and
// counts as a failure.
inline constexpr qint64 replyLimitBytes = 64 * 1024;

// The feedback address under the service's base address, when it is one we
// may send personal details to: https, or plain http to this computer only.
std::optional<QUrl> address(const QString& baseAddress);

// Posts `body` and calls `done` on `context`'s thread with the outcome; never
// calls it when `context` is gone. An unusable address fails at once.
void post(Http::Client& network, const QString& baseAddress, const QByteArray& body, QObject* context,
          std::function<void(Outcome)> done);

// What the sheet shows for an outcome; none when it was delivered.
std::optional<QString> problem(Outcome outcome, const QString& supportAddress);

}  // namespace brimtone::FeedbackUpload

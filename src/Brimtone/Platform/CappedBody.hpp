#pragma once
// Reads the body of a feed, which is held whole in memory, up to a limit. The
// body is taken from the reply as it arrives (the reply itself buffers little),
// and a body that passes the limit stops the transfer at once, however much
// more the server would send.

#include <QByteArray>

#include <optional>

class QNetworkReply;

namespace brimtone::CappedBody {

// Starts collecting `reply`'s body; call right after the request is made.
void watch(QNetworkReply* reply, qint64 limitBytes);

// Once `reply` finished: its whole body, or none when it passed the limit.
std::optional<QByteArray> take(QNetworkReply* reply);

}  // namespace brimtone::CappedBody

#pragma once
// Every HTTP request of the program goes through here (libcurl). Each answer,
// whatever its status, reaches the caller's handlers piece by piece as it
// arrives, so a caller holds only what it keeps and can stop a transfer at
// any byte. Qt Network could not be used for this: it reads the whole body of
// a 401 or 407 for its authentication handling before the caller sees a
// signal or a byte of it, so an endless one filled the memory.

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace brimtone::Http {

enum class Redirects {
    none,        // a 3xx is an answer like any other
    noLessSafe,  // followed, but never from https to http
};

struct Request {
    QUrl url;
    QByteArray method = "GET";
    QByteArray body;  // what a POST sends
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    Redirects redirects = Redirects::noLessSafe;
    // The transfer ends when nothing moves for this long (connecting included).
    std::chrono::milliseconds transferTimeout{30'000};
};

// The status and headers of one answer.
struct Head {
    int status = 0;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    // The first header of that name (any case); empty when there is none.
    QByteArray header(QByteArrayView name) const;
};

enum class Ending {
    finished,   // the whole answer arrived
    stopped,    // a handler said no more
    cancelled,  // the stop token asked
    timedOut,   // nothing moved for the transfer timeout
    failed,     // no answer, an answer cut off, a redirect refused
};

struct Result {
    Ending ending = Ending::failed;
    int status = 0;  // of the answer the handlers saw; 0 without one
    QString error;   // why it failed, in the library's words
    // Asking again would meet the same refusal: a redirect not taken, a TLS
    // handshake or certificate the library refused, header lines past the
    // budget. Cut connections, silence and answers of any status are not.
    bool lasting = false;
};

// Each returns false to stop the transfer there. The head handler is called
// once, for the answer that is not a redirect followed; the body handler with
// each piece of that answer's body.
using HeadHandler = std::function<bool(const Head&)>;
using BodyHandler = std::function<bool(QByteArrayView)>;

// Blocks the calling thread until the transfer ends; no request is made when
// `stop` was already asked.
Result perform(const Request& request, const HeadHandler& onHead, const BodyHandler& onBody, std::stop_token stop = {});

// An answer read whole, for the small documents (feeds, service replies).
struct Reply {
    Result result;
    // The body of a 2xx answer; empty for other statuses (their bodies are
    // never read), none when it passed the limit.
    std::optional<QByteArray> body = QByteArray();
    bool succeeded() const { return result.ending == Ending::finished && result.status / 100 == 2 && body; }
};

// Blocking; the body passing `limitBytes` stops the transfer at once.
Reply fetch(const Request& request, qint64 limitBytes, std::stop_token stop = {});

// Quitting's stop for every transfer of the process. While one exists, each
// transfer watches it besides its own stop: once it is stopped, every
// transfer under way ends at once as cancelled (whether its server drips a
// byte now and then or never answers the connect), and every later one ends
// before its request. Whoever waits on a transfer (a pool's thread, a
// worker the application would join on its way out) is then let go.
class StopEveryTransfer {
public:
    StopEveryTransfer();
    ~StopEveryTransfer();
    StopEveryTransfer(const StopEveryTransfer&) = delete;
    StopEveryTransfer& operator=(const StopEveryTransfer&) = delete;

    void stop();
    // Waits up to `limit` until no transfer of the process is still running;
    // whether none is.
    bool waitUntilNoneRuns(std::chrono::milliseconds limit) const;

private:
    std::stop_source source_;
};

// Runs fetches on threads of its own and answers on the thread it lives in.
// Its destruction stops the transfers still running and waits for them.
class Client final : public QObject {
public:
    explicit Client(QObject* parent = nullptr);
    ~Client() override;

    // Calls `done` with the reply on this client's thread, on a later turn of
    // its event loop; never when `context` is gone, whose destruction stops
    // the transfer.
    void fetch(Request request, qint64 limitBytes, QObject* context, std::function<void(Reply)> done);

private:
    struct Pending {
        QPointer<QObject> context;
        std::function<void(Reply)> done;
        QMetaObject::Connection contextGone;
        std::jthread worker;
    };
    void finish(quint64 id, Reply reply);

    quint64 nextId_ = 0;
    std::map<quint64, Pending> pending_;
};

}  // namespace brimtone::Http

#pragma once
// Brings one file from an https address to a destination file, with throttled
// progress, resumption after an interruption and a plain-language failure for
// every way a transfer can end badly.
//
// Resumption: the bytes received so far stay in a partial file of the
// downloader's own folder (never inside a caller's work folder, which the
// caller may delete), and an in-memory record (file, offset, validator) is
// kept per address. The next fetch of that address takes the record and asks
// for the rest with Range and If-Range; a 206 is accepted only when its
// Content-Range starts at our offset (another part discards the kept bytes),
// and a 200 to a ranged request (the file changed) starts again from zero. A
// kept file of the expected size, or one a 416 "bytes */N" gives the whole
// length of, is complete: it goes to the caller as it is, for the caller's
// check. Records live as long as the process.
// Partial files are opened without following links: one put in a partial
// file's place starts the transfer again instead of being written through.

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>

namespace brimtone {

class Downloader {
public:
    // Why a transfer failed; `message` is shown to the user as it stands and
    // `retryable` says whether trying again may help.
    struct Failure {
        QString message;
        bool retryable = false;
        bool operator==(const Failure&) const = default;
    };
    // The caller stopped the transfer (distinct from a failure).
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    using Outcome = std::variant<QString, Failure, Cancelled>;  // the destination on success

    // (bytes received so far, total bytes or -1 while unknown), called on the
    // fetching thread, never under the downloader's lock.
    using Progress = std::function<void(qint64 received, qint64 total)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Options {
        std::chrono::milliseconds transferTimeout{60'000};
        Clock clock;  // steady clock unless given
    };

    // Partial files go to `partialFolder` (created when missing); leftovers of
    // an earlier run are removed, since their records died with that run.
    explicit Downloader(QString partialFolder);
    Downloader(QString partialFolder, Options options);
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Fetches `source` to `destination` (created or replaced). Blocks the
    // calling thread: call it from a worker thread (several may run at once). A requested `stop` ends the transfer with
    // Cancelled and keeps what arrived for the next fetch. With
    // `expectedSize`, a transfer that passes that many bytes is stopped, and
    // one that ends short of it (when the server gave no length) is kept for
    // the next fetch like one cut off; a kept file that long is taken as it
    // is, one longer is dropped. Only a failure that may end otherwise
    // another time is retryable.
    Outcome fetch(const QUrl& source, const QString& destination, const Progress& progress = {},
                  std::stop_token stop = {}, std::optional<qint64> expectedSize = std::nullopt);

    // Whether a stopped transfer of `source` waits to be resumed.
    bool canResume(const QUrl& source) const;

    // The failure texts of the transfer endings.
    static Failure serverError(int status);  // "The update server answered with an error (N). …"
    static Failure linkExpired();            // 404
    static Failure endedEarly();
    static Failure couldNotKeep(const QString& reason);
    static Failure oversized();
    static Failure wrongPart();  // a 206 of another part than the one asked for
    static Failure stalled();    // the server went silent for the transfer timeout

private:
    struct Partial {
        QString path;
        qint64 offset = 0;
        QByteArray validator;  // ETag, else Last-Modified
    };
    std::optional<Partial> takePartial(const QUrl& source);
    void keepPartial(const QUrl& source, Partial partial);

    QString folder_;
    Options options_;
    mutable std::mutex lock_;
    std::map<QString, Partial> resumable_;
};

// Reports progress at most once per interval: the first event always reports.
class ProgressThrottle {
public:
    explicit ProgressThrottle(std::chrono::steady_clock::duration interval = std::chrono::milliseconds(100))
        : interval_(interval) {}
    // True (and remembers `now`) when more than the interval passed since the
    // last report.
    bool due(std::chrono::steady_clock::time_point now);

private:
    std::chrono::steady_clock::duration interval_;
    std::optional<std::chrono::steady_clock::time_point> reported_;
};

}  // namespace brimtone

#include "Brimtone/Platform/Downloader.hpp"

#include "Brimtone/Platform/Ed25519.hpp"
#include "Brimtone/Platform/HttpClient.hpp"
#include "Brimtone/Platform/SecureAddress.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimtone {

namespace {

constexpr int statusPartialContent = 206;
constexpr int statusOK = 200;
constexpr int statusNotFound = 404;
constexpr int statusRangeNotSatisfiable = 416;
constexpr int firstServerError = 500;

// The first byte a 206 answer carries ("bytes 100-199/200" gives 100).
std::optional<qint64> contentRangeStart(const QByteArray& header, qint64* total) {
    static const QRegularExpression pattern(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)$"));
    const auto match = pattern.match(QString::fromLatin1(header).trimmed());
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 start = match.captured(1).toLongLong(&ok);
    if (!ok) return std::nullopt;
    *total = match.captured(3) == QLatin1String("*") ? -1 : match.captured(3).toLongLong();
    return start;
}

// The length a 416 answer gives the file ("bytes */200" gives 200).
std::optional<qint64> unsatisfiedRangeLength(const QByteArray& header) {
    static const QRegularExpression pattern(QStringLiteral("^bytes\\s+\\*/(\\d+)$"));
    const auto match = pattern.match(QString::fromLatin1(header).trimmed());
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 length = match.captured(1).toLongLong(&ok);
    return ok ? std::optional(length) : std::nullopt;
}

// Opens a partial file for writing without following a link, so that a link
// put in its place never makes the download write elsewhere; only a regular
// file is taken. A new one is created; a kept one is appended to, and its
// size comes back in `size`.
bool openPartial(QFile& file, const QString& path, bool kept, qint64* size, QString* error) {
    const int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (kept ? O_APPEND : O_CREAT | O_EXCL);
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags, 0600);
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        *error = qt_error_string(descriptor < 0 ? errno : EINVAL);
        if (descriptor >= 0) ::close(descriptor);
        return false;
    }
    *size = qint64(status.st_size);
    const auto mode = kept ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly;
    if (file.open(descriptor, mode, QFileDevice::AutoCloseHandle)) return true;
    *error = file.errorString();
    ::close(descriptor);
    return false;
}

// Moves the finished partial file into place, replacing what is there.
std::optional<QString> moveIntoPlace(const QString& from, const QString& to) {
    QFile::remove(to);
    QFile source(from);
    if (source.rename(to)) return std::nullopt;
    // Another file system: copy, then drop the partial file.
    if (QFile::copy(from, to)) {
        QFile::remove(from);
        return std::nullopt;
    }
    return source.errorString();
}

}  // namespace

Downloader::Failure Downloader::serverError(int status) {
    return {QStringLiteral("The update server answered with an error (%1). Try again later.").arg(status),
            status >= firstServerError};
}

Downloader::Failure Downloader::linkExpired() {
    return {QStringLiteral("The download link has expired. Try again."), false};
}

Downloader::Failure Downloader::endedEarly() { return {QStringLiteral("The download ended early."), true}; }

Downloader::Failure Downloader::couldNotKeep(const QString& reason) {
    return {QStringLiteral("Couldn’t keep the download: ") + reason, false};
}

Downloader::Failure Downloader::wrongPart() {
    return {QStringLiteral("The update server sent the wrong part of the download. Try again."), true};
}

Downloader::Failure Downloader::stalled() { return {QStringLiteral("Check your connection and try again."), true}; }

Downloader::Failure Downloader::oversized() {
    // More bytes than announced can never match the signature.
    return {Ed25519::mismatchMessage(), false};
}

bool ProgressThrottle::due(std::chrono::steady_clock::time_point now) {
    if (reported_ && now - *reported_ <= interval_) return false;
    reported_ = now;
    return true;
}

Downloader::Downloader(QString partialFolder) : Downloader(std::move(partialFolder), Options{}) {}

Downloader::Downloader(QString partialFolder, Options options)
    : folder_(std::move(partialFolder)), options_(std::move(options)) {
    if (!options_.clock) options_.clock = [] { return std::chrono::steady_clock::now(); };
    QDir dir(folder_);
    dir.mkpath(QStringLiteral("."));
    for (const QString& name : dir.entryList({QStringLiteral("*.part")}, QDir::Files)) dir.remove(name);
}

Downloader::~Downloader() = default;

bool Downloader::canResume(const QUrl& source) const {
    std::lock_guard lock(lock_);
    return resumable_.contains(source.toString());
}

std::optional<Downloader::Partial> Downloader::takePartial(const QUrl& source) {
    std::lock_guard lock(lock_);
    auto found = resumable_.find(source.toString());
    if (found == resumable_.end()) return std::nullopt;
    Partial partial = std::move(found->second);
    resumable_.erase(found);
    return partial;
}

void Downloader::keepPartial(const QUrl& source, Partial partial) {
    std::optional<QString> replaced;
    {
        std::lock_guard lock(lock_);
        auto& slot = resumable_[source.toString()];
        if (!slot.path.isEmpty() && slot.path != partial.path) replaced = slot.path;
        slot = std::move(partial);
    }
    if (replaced) QFile::remove(*replaced);
}

Downloader::Outcome Downloader::fetch(const QUrl& source, const QString& destination, const Progress& progress,
                                      std::stop_token stop, std::optional<qint64> expectedSize) {
    if (stop.stop_requested()) return Cancelled{};
    // An address we may not use gets no request at all: no HTTP answer.
    if (!SecureAddress::isAllowed(source)) return serverError(0);

    // Continue a stopped transfer when its partial file is still whole.
    Partial partial;
    bool ranged = false;
    QFile file;
    QString openError;
    if (auto kept = takePartial(source)) {
        qint64 size = -1;
        // More bytes than expected can never become the file: start again.
        if (kept->offset > 0 && !kept->validator.isEmpty() && openPartial(file, kept->path, true, &size, &openError) &&
            size == kept->offset && (!expectedSize || size <= *expectedSize)) {
            partial = std::move(*kept);
            ranged = true;
        } else {
            file.close();
            QFile::remove(kept->path);  // a link goes, never what it names
        }
    }
    // What is left once every byte is in the partial file: the caller checks
    // the file it gets.
    auto complete = [&]() -> Outcome {
        if (auto problem = moveIntoPlace(partial.path, destination)) {
            QFile::remove(partial.path);
            return couldNotKeep(*problem);
        }
        return destination;
    };
    // A kept file of the expected size holds every byte already (an answer
    // without a length that broke off after its last byte): it is checked
    // as it is, never asked past its end.
    if (ranged && expectedSize && partial.offset == *expectedSize) {
        file.close();
        if (progress) progress(partial.offset, *expectedSize);
        return complete();
    }
    if (!ranged) {
        const QByteArray key =
            QCryptographicHash::hash(source.toEncoded(), QCryptographicHash::Sha256).toHex().left(16);
        partial.path = QDir(folder_).filePath(QString::fromLatin1(key) + QLatin1Char('-') +
                                              QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".part"));
        qint64 size = 0;
        if (!openPartial(file, partial.path, false, &size, &openError)) return couldNotKeep(openError);
    }

    Http::Request request;
    request.url = source;
    request.redirects = Http::Redirects::noLessSafe;
    request.transferTimeout = options_.transferTimeout;
    // Byte counts and ranges must be of the file itself, never of a compressed form.
    request.headers.emplace_back("Accept-Encoding", "identity");
    if (ranged) {
        request.headers.emplace_back("Range", "bytes=" + QByteArray::number(partial.offset) + '-');
        request.headers.emplace_back("If-Range", partial.validator);
    }

    const qint64 startOffset = partial.offset;
    const QByteArray keptValidator = partial.validator;
    qint64 total = -1;
    bool accepted = false;
    bool alreadyWhole = false;  // a 416 says the kept bytes are the whole file
    bool partMismatch = false;  // a 206 of another part than the one asked for
    std::optional<int> refusedStatus;
    bool tooLarge = false;
    bool writeFailed = false;
    ProgressThrottle throttle;

    // An answer not taken is refused at its head: none of its body is read.
    auto onHead = [&](const Http::Head& head) {
        partial.validator = head.header("ETag");
        if (partial.validator.isEmpty()) partial.validator = head.header("Last-Modified");
        bool known = false;
        const qint64 length = head.header("Content-Length").toLongLong(&known);
        if (head.status == statusPartialContent) {
            qint64 rangeTotal = -1;
            const auto start = contentRangeStart(head.header("Content-Range"), &rangeTotal);
            if (!ranged) {
                refusedStatus = head.status;
                return false;
            }
            if (!start || *start != startOffset) {
                partMismatch = true;
                return false;
            }
            accepted = true;
            total = rangeTotal;
            if (progress) progress(partial.offset, total);
            return true;
        }
        if (ranged && head.status == statusRangeNotSatisfiable) {
            // Nothing past our last byte, in the version we hold (a changed
            // one would have come whole, as a 200): the kept bytes are the
            // file when the server gives it their length.
            alreadyWhole = unsatisfiedRangeLength(head.header("Content-Range")) == startOffset &&
                           (!expectedSize || startOffset == *expectedSize) &&
                           (partial.validator.isEmpty() || partial.validator == keptValidator);
        }
        if (head.status != statusOK) {
            refusedStatus = head.status;
            return false;
        }
        if (ranged) {
            // The file changed since: start again from its first byte. New
            // bytes after old ones would be neither file.
            if (!file.resize(0) || !file.seek(0)) {
                writeFailed = true;
                return false;
            }
            partial.offset = 0;
        }
        accepted = true;
        total = known ? length : -1;
        return true;
    };
    auto onBody = [&](QByteArrayView bytes) {
        if (expectedSize && partial.offset + bytes.size() > *expectedSize) {
            tooLarge = true;
            return false;
        }
        if (file.write(bytes.data(), bytes.size()) != bytes.size()) {
            writeFailed = true;
            return false;
        }
        partial.offset += bytes.size();
        if (progress && throttle.due(options_.clock())) progress(partial.offset, total);
        return true;
    };
    const Http::Result result = Http::perform(request, onHead, onBody, stop);
    if (file.isOpen() && !file.flush()) writeFailed = true;
    file.close();

    auto keepForLater = [&] {
        if (accepted && partial.offset > 0 && !partial.validator.isEmpty()) {
            keepPartial(source, partial);
        } else {
            QFile::remove(partial.path);
        }
    };
    auto discard = [&] { QFile::remove(partial.path); };

    if (result.ending == Http::Ending::cancelled) {
        keepForLater();
        return Cancelled{};
    }
    if (tooLarge) {
        discard();
        return oversized();
    }
    if (writeFailed) {
        discard();
        return couldNotKeep(file.errorString());
    }
    if (alreadyWhole) return complete();
    if (partMismatch) {
        // Its bytes cannot follow ours; the next fetch starts from zero.
        discard();
        return wrongPart();
    }
    if (refusedStatus) {
        discard();
        if (*refusedStatus == statusNotFound) return linkExpired();
        Failure failure = serverError(*refusedStatus);
        // Any other refusal of the range: the kept bytes are gone, and the
        // next fetch asks for the whole file.
        if (*refusedStatus == statusRangeNotSatisfiable && ranged) failure.retryable = true;
        return failure;
    }
    if (result.ending == Http::Ending::timedOut) {
        keepForLater();
        return stalled();
    }
    if (result.ending != Http::Ending::finished) {
        keepForLater();
        return Failure{result.error, !result.lasting};
    }
    if (!accepted) {
        discard();
        return serverError(result.status);
    }
    // Without a length from the server, the size the caller expects says
    // whether the file is whole.
    const qint64 whole = total >= 0 ? total : expectedSize.value_or(-1);
    if (whole >= 0 && partial.offset < whole) {
        keepForLater();
        return endedEarly();
    }
    return complete();
}

}  // namespace brimtone

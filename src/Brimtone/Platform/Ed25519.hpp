#pragma once
// Checks downloads against the maker's Ed25519 signature before anything of
// them is unpacked: the byte length must equal the announced size, and the
// Base64 signature must verify over the whole file under the build's public key.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace brimtone::Ed25519 {

inline constexpr qsizetype publicKeyBytes = 32;
inline constexpr qsizetype signatureBytes = 64;

// Why a download was refused; `message` is shown to the user as it stands.
struct Refusal {
    enum class Reason { keyUnusable, unreadable, mismatch };
    Reason reason;
    QString message;
    bool operator==(const Refusal&) const = default;
};

// "This copy of Brimtone can’t check downloads."
QString keyUnusableMessage();
// "The download didn’t match Brimtone’s signature, so nothing was installed. Try again."
QString mismatchMessage();

// Strict Base64 of exactly `bytes` bytes; anything else gives none.
std::optional<QByteArray> decode(const QString& base64, qsizetype bytes);

// Whether `signature` (64 bytes) is a valid Ed25519 signature of `message`
// under the raw 32-byte `publicKey`. Wrong lengths or an invalid key give false.
bool verify(QByteArrayView message, QByteArrayView signature, QByteArrayView publicKey);

// Checks the file at `path` (mapped, not copied). `publicKeyBase64` is the
// build's key (BuildInfo::updatePublicKey); none, bad Base64 or not 32 bytes
// refuse with keyUnusable. A file that cannot be read refuses with the read
// error. A wrong length or signature refuses with mismatch.
std::optional<Refusal> checkFile(const QString& path, qint64 expectedSize, const QString& signatureBase64,
                                 const std::optional<QString>& publicKeyBase64);
// The same for a file already open at `fd` (left open), so that the caller
// can go on to unpack the very bytes that were checked.
std::optional<Refusal> checkFile(int fd, qint64 expectedSize, const QString& signatureBase64,
                                 const std::optional<QString>& publicKeyBase64);

}  // namespace brimtone::Ed25519

/*
 * Checks a downloaded file against an Ed25519 signature through OpenSSL. decode turns strict
 * Base64 into bytes of an exact length, verify runs a one-shot EVP verification, and checkFile
 * refuses on an unusable key, an unreadable file, or a wrong size or signature. The path form
 * opens the file and passes its descriptor to the descriptor form, which maps the whole file
 * read-only and verifies it in one call. Both forms check the key before reading anything of the
 * file.
 */
#include "Brimtone/Platform/Ed25519.hpp"

#include <QFile>

#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <memory>

namespace brimtone::Ed25519 {

QString keyUnusableMessage() { return QStringLiteral("This copy of Brimtone can’t check downloads."); }

QString mismatchMessage() {
    return QStringLiteral("The download didn’t match Brimtone’s signature, so nothing was installed. Try again.");
}

std::optional<QByteArray> decode(const QString& base64, qsizetype bytes) {
    auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The length check is what makes decoding strict about size: a 64-byte signature must arrive
    // as 88 Base64 characters, and any other decoded length gives none.
    if (!decoded || base64.isEmpty() || decoded.decoded.size() != bytes) return std::nullopt;
    // toLatin1 turns characters outside Latin-1 into '?', which the strict
    // decoder already refuses; a non-ASCII letter can never pass.
    return decoded.decoded;
}

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Key makeKey(QByteArrayView publicKey) {
    return Key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                           reinterpret_cast<const unsigned char*>(publicKey.data()), publicKeyBytes),
               &EVP_PKEY_free);
}

// A key of the right length can still be refused by OpenSSL, so one is built and dropped here only
// to test it.
bool usableKey(QByteArrayView publicKey) { return publicKey.size() == publicKeyBytes && makeKey(publicKey) != nullptr; }

}  // namespace

bool verify(QByteArrayView message, QByteArrayView signature, QByteArrayView publicKey) {
    if (signature.size() != signatureBytes || publicKey.size() != publicKeyBytes) return false;
    const Key key = makeKey(publicKey);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, so the digest type is null and the whole message goes to
    // EVP_DigestVerify at once rather than in updates.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.data()),
                            size_t(message.size())) == 1;
}

std::optional<Refusal> checkFile(const QString& path, qint64 expectedSize, const QString& signatureBase64,
                                 const std::optional<QString>& publicKeyBase64) {
    // The key is decoded here as well as in the descriptor form so that a bad key is reported as
    // keyUnusable before the file is opened, not as a read error.
    const auto key = publicKeyBase64 ? decode(*publicKeyBase64, publicKeyBytes) : std::nullopt;
    if (!key || !usableKey(*key)) return Refusal{Refusal::Reason::keyUnusable, keyUnusableMessage()};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Refusal{Refusal::Reason::unreadable, file.errorString()};
    // The QFile stays open for the whole check and closes only when it goes out of scope.
    return checkFile(file.handle(), expectedSize, signatureBase64, publicKeyBase64);
}

std::optional<Refusal> checkFile(int fd, qint64 expectedSize, const QString& signatureBase64,
                                 const std::optional<QString>& publicKeyBase64) {
    const auto key = publicKeyBase64 ? decode(*publicKeyBase64, publicKeyBytes) : std::nullopt;
    // mmap refuses a length of zero, so an empty file is verified as an empty view over this array
    // instead of a mapping.
    static constexpr char probe[1] = {};
    if (!key || !usableKey(*key)) return Refusal{Refusal::Reason::keyUnusable, keyUnusableMessage()};

    struct stat status {};
    if (::fstat(fd, &status) != 0) return Refusal{Refusal::Reason::unreadable, qt_error_string(errno)};
    const qint64 size = status.st_size;
    // Size is checked before mapping, so a file of the wrong length is never mapped and reports
    // mismatch; S_ISREG refuses pipes, directories and devices the same way.
    if (!S_ISREG(status.st_mode) || size != expectedSize) return Refusal{Refusal::Reason::mismatch, mismatchMessage()};
    const auto signature = decode(signatureBase64, signatureBytes);
    if (!signature) return Refusal{Refusal::Reason::mismatch, mismatchMessage()};

    QByteArrayView contents(probe, 0);
    void* mapped = nullptr;
    if (size > 0) {
        // Read-only shared mapping reads the file's bytes in place without copying them into
        // memory.
        mapped = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED) return Refusal{Refusal::Reason::unreadable, qt_error_string(errno)};
        contents = QByteArrayView(static_cast<const char*>(mapped), size);
    }
    const bool valid = verify(contents, *signature, *key);
    // The mapping is released before the result is looked at, so every path after mapping unmaps
    // it.
    if (mapped) ::munmap(mapped, size_t(size));
    if (!valid) return Refusal{Refusal::Reason::mismatch, mismatchMessage()};
    return std::nullopt;
}

}  // namespace brimtone::Ed25519

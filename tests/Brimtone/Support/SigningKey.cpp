/*
 * Wraps one OpenSSL Ed25519 key made fresh for each object and gives its raw public half and raw
 * signatures, each also as Base64 text. The key lives in a unique_ptr freed with EVP_PKEY_free, so
 * a move hands it over and the defaulted destructor releases it.
 */
#include "Brimtone/Support/SigningKey.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace brimtone::test {

SigningKey::SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
    // A failed generation throws, so no object ever holds a null key.
    if (!key_) throw std::runtime_error("cannot make an Ed25519 key");
}

SigningKey::~SigningKey() = default;
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;

QByteArray SigningKey::publicKey() const {
    QByteArray raw(32, '\0');
    size_t length = size_t(raw.size());
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
    // Trims to the length OpenSSL wrote back, which is 32 for Ed25519.
    raw.resize(qsizetype(length));
    return raw;
}

QString SigningKey::publicKeyBase64() const { return QString::fromLatin1(publicKey().toBase64()); }

QByteArray SigningKey::sign(const QByteArray& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    // Ed25519 signs the whole message in one call with no separate digest, hence the null digest
    // arguments and one EVP_DigestSign in place of update and final steps.
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size())) != 1)
        throw std::runtime_error("cannot sign");
    return signature;
}

QString SigningKey::signBase64(const QByteArray& message) const {
    return QString::fromLatin1(sign(message).toBase64());
}

}  // namespace brimtone::test

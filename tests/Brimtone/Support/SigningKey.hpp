#pragma once
// An Ed25519 key pair made at run time, so no private key is ever stored.

#include <QByteArray>
#include <QString>

#include <memory>

struct evp_pkey_st;

namespace brimtone::test {

class SigningKey {
public:
    SigningKey();
    ~SigningKey();
    SigningKey(SigningKey&&) noexcept;
    SigningKey& operator=(SigningKey&&) noexcept;

    QByteArray publicKey() const;  // 32 raw bytes
    QString publicKeyBase64() const;
    QByteArray sign(const QByteArray& message) const;  // 64 raw bytes
    QString signBase64(const QByteArray& message) const;

private:
    std::unique_ptr<evp_pkey_st, void (*)(evp_pkey_st*)> key_;
};

}  // namespace brimtone::test

/*
 * Tests Ed25519::checkFile, which checks a file on disk against an announced size, a Base64
 * signature and an optional Base64 public key. It returns nothing on success, or a refusal
 * carrying a reason and a user-facing message. A table of cases changes one input at a time from a
 * correctly signed archive and checks each refusal's presence, reason and message.
 */
#include "Brimtone/Platform/Ed25519.hpp"

#include "Brimtone/Support/SigningKey.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace brimtone;
using Reason = Ed25519::Refusal::Reason;

namespace {

// The file lives only as long as dir, so callers keep dir alive until checkFile has run.
QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath(QStringLiteral("download.zip"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return path;
}

}  // namespace

TEST(Ed25519, ChecksLengthSignatureAndKey) {
    const test::SigningKey key;
    const test::SigningKey otherKey;
    // A fixed prefix followed by 5000 filler bytes.
    const QByteArray archive = QByteArray("PK\x03\x04 some archive bytes ") + QByteArray(5000, 'x');

    // Each field is a producer, so a case builds its inputs from archive and the keys only when
    // the loop reaches it.
    struct Case {
        const char* name;
        std::function<QByteArray()> bytes;
        std::function<qint64()> size;
        std::function<QString()> signature;
        std::function<std::optional<QString>()> publicKey;
        std::optional<Reason> refusal;
    };
    auto signedArchive = [&] { return key.signBase64(archive); };
    auto sameBytes = [&] { return archive; };
    auto sameSize = [&] { return qint64(archive.size()); };
    auto goodKey = [&] { return std::optional<QString>(key.publicKeyBase64()); };
    // Bad data or signatures give mismatch, including a 63-byte signature (Ed25519 signatures are
    // 64 bytes) and bytes longer than the announced size. A missing, non-Base64 or 31-byte key
    // (keys are 32 bytes) gives keyUnusable.
    const Case cases[] = {
        {"untouched", sameBytes, sameSize, signedArchive, goodKey, std::nullopt},
        {"one byte flipped",
         [&] {
             QByteArray b = archive;
             // Index 100 falls in the 'x' filler, so flipping the low bit makes it 'y' and leaves
             // the length unchanged.
             b[100] = char(b[100] ^ 1);
             return b;
         },
         sameSize, signedArchive, goodKey, Reason::mismatch},
        {"one byte appended", [&] { return archive + 'x'; }, [&] { return qint64(archive.size() + 1); }, signedArchive,
         goodKey, Reason::mismatch},
        {"longer than announced", [&] { return archive + 'x'; }, sameSize, signedArchive, goodKey, Reason::mismatch},
        {"signed with another key", sameBytes, sameSize, [&] { return otherKey.signBase64(archive); }, goodKey,
         Reason::mismatch},
        {"signature not Base64", sameBytes, sameSize, [] { return QStringLiteral("not*base64!"); }, goodKey,
         Reason::mismatch},
        {"signature too short", sameBytes, sameSize,
         [&] { return QString::fromLatin1(key.sign(archive).left(63).toBase64()); }, goodKey, Reason::mismatch},
        {"key of 31 bytes", sameBytes, sameSize, signedArchive,
         [&] { return std::optional<QString>(QString::fromLatin1(key.publicKey().left(31).toBase64())); },
         Reason::keyUnusable},
        {"no key", sameBytes, sameSize, signedArchive, [] { return std::optional<QString>(); }, Reason::keyUnusable},
        {"key not Base64", sameBytes, sameSize, signedArchive,
         [] { return std::optional<QString>(QStringLiteral("??")); }, Reason::keyUnusable},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = writeFile(dir, c.bytes());
        const auto refusal = Ed25519::checkFile(path, c.size(), c.signature(), c.publicKey());
        // ASSERT ends the test on a presence mismatch, so *c.refusal below is only read when a
        // refusal was expected and returned.
        ASSERT_EQ(refusal.has_value(), c.refusal.has_value()) << c.name;
        if (!refusal) continue;
        EXPECT_EQ(refusal->reason, *c.refusal) << c.name;
        EXPECT_EQ(refusal->message,
                  *c.refusal == Reason::mismatch ? Ed25519::mismatchMessage() : Ed25519::keyUnusableMessage())
            << c.name;
    }
    EXPECT_EQ(Ed25519::mismatchMessage(),
              QStringLiteral("The download didn’t match Brimtone’s signature, so nothing was installed. Try again."));
    EXPECT_EQ(Ed25519::keyUnusableMessage(), QStringLiteral("This copy of Brimtone can’t check downloads."));
}

// An empty file with size 0 and a signature over zero bytes is accepted, while a path never
// written gives unreadable.
TEST(Ed25519, EmptyAndMissingFiles) {
    const test::SigningKey key;
    QTemporaryDir dir;
    const QString empty = writeFile(dir, {});
    EXPECT_FALSE(Ed25519::checkFile(empty, 0, key.signBase64({}), key.publicKeyBase64()));

    const auto missing =
        Ed25519::checkFile(dir.filePath(QStringLiteral("gone")), 10, key.signBase64({}), key.publicKeyBase64());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->reason, Reason::unreadable);
    EXPECT_FALSE(missing->message.isEmpty());
}

#pragma once
// The user defaults the update engine reads and writes, behind a small seam:
// typed values under plain keys, absent when never written, and a signal per
// changed key (the channel badge follows "releaseChannel" through it).
// MemoryDefaults keeps them in memory (tests; the application's settings
// store plugs in through the same interface).

#include <QObject>
#include <QVariant>

#include <map>

namespace brimtone {

class UpdateDefaults : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // An invalid QVariant when the key holds nothing.
    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;

    // The text under `key`, or none when absent or not text.
    std::optional<QString> text(const QString& key) const;
    // The Boolean under `key`, or none when absent or not a Boolean.
    std::optional<bool> boolean(const QString& key) const;
    // A stored value as a Boolean. A settings file keeps Booleans as the
    // words "true" and "false", which count as Booleans too.
    static std::optional<bool> booleanOf(const QVariant& stored);

signals:
    void changed(const QString& key);
};

class MemoryDefaults final : public UpdateDefaults {
    Q_OBJECT
public:
    using UpdateDefaults::UpdateDefaults;
    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;

private:
    std::map<QString, QVariant> values_;
};

}  // namespace brimtone

#include "Brimtone/Platform/AppSettings.hpp"

#include "Brimtone/Platform/SettingsFile.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>

#include <limits>
#include <optional>

namespace brimtone {

detail::SettingsGuard::SettingsGuard() { SettingsFile::setAsideUnusable(); }

namespace {

QVariantMap everything(const QSettings& settings) {
    QVariantMap all;
    for (const QString& key : settings.allKeys()) all.insert(key, settings.value(key));
    return all;
}

// What waits for one key: its value, an invalid value for a key removed,
// or none when nothing waits for it.
using Change = std::optional<QVariant>;

Change changeOf(const SettingsFile::Waiting& waiting, const QString& key) {
    if (const auto value = waiting.values.constFind(key); value != waiting.values.cend()) return value.value();
    if (waiting.removed.contains(key)) return QVariant();
    return std::nullopt;
}

// When what waits for `key` was made; the earliest time when nothing waits.
qint64 madeAtOf(const SettingsFile::Waiting& waiting, const QString& key) {
    return waiting.madeAt.value(key, std::numeric_limits<qint64>::min());
}

void setChange(SettingsFile::Waiting& waiting, const QString& key, const Change& change, qint64 madeAt) {
    waiting.values.remove(key);
    waiting.removed.removeAll(key);
    waiting.madeAt.remove(key);
    if (!change) return;
    if (change->isValid()) waiting.values.insert(key, *change);
    else waiting.removed.append(key);
    waiting.madeAt.insert(key, madeAt);
}

void apply(const QString& key, const Change& change, QSettings& settings) {
    if (!change) return;
    if (change->isValid()) settings.setValue(key, *change);
    else settings.remove(key);
}

QStringList keysOf(const SettingsFile::Waiting& waiting) { return waiting.values.keys() + waiting.removed; }

}  // namespace

AppSettings::AppSettings() : written_(everything(*this)), looked_(written_) {
    retry_.setInterval(SettingsFile::retryInterval);
    connect(&retry_, &QTimer::timeout, this, [this] { write(std::chrono::milliseconds::zero()); });
    // Nothing is destroyed at exit (Qt's application data it would look up
    // to guard the files is gone by then): what waits is written as the
    // event loop ends, if the lock lets it, and is kept for the next launch
    // otherwise.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { write(lockWait()); });
    // What an earlier run could not write reads back at once.
    const auto waiting = SettingsFile::readWaiting(SettingsFile::waitingLocation());
    if (!waiting || waiting->isEmpty()) return;
    for (const QString& key : keysOf(*waiting)) {
        apply(key, changeOf(*waiting, key), *this);
        made_.insert(key, madeAtOf(*waiting, key));
    }
    looked_ = everything(*this);
    kept_ = *waiting;
    write(SettingsFile::lockWait);
}

AppSettings& AppSettings::instance() {
    static auto* settings = new AppSettings;
    return *settings;
}

const QSettings& AppSettings::shared() { return instance(); }

std::shared_ptr<QSettings> AppSettings::store() { return {std::shared_ptr<QSettings>(), &instance()}; }

void AppSettings::change(const std::function<void(QSettings&)>& edit) {
    AppSettings& settings = instance();
    edit(settings);
    settings.write(settings.lockWait());
}

std::chrono::milliseconds AppSettings::lockWait() const {
    // Once a write is put off, the writes after it only look: each would
    // wait on the main thread, and the next look comes soon anyway.
    return retry_.isActive() ? std::chrono::milliseconds::zero() : SettingsFile::lockWait;
}

void AppSettings::write(std::chrono::milliseconds wait) {
    noteChanges();
    SettingsFile::setAsideUnusable();
    if (!SettingsFile::isWriteLockHeld(wait)) {
        if (writeTakingInWaiting()) {
            retry_.stop();
            return;
        }
        // Another program holds the waiting changes' lock: keeping them
        // would wait for it again.
    } else {
        keepWaiting();
    }
    if (!retry_.isActive()) retry_.start();
}

void AppSettings::noteChanges() {
    const QVariantMap now = everything(*this);
    const qint64 madeAt = QDateTime::currentMSecsSinceEpoch();
    for (auto value = now.cbegin(); value != now.cend(); ++value) {
        const auto before = looked_.constFind(value.key());
        if (before == looked_.cend() || before.value() != value.value()) made_.insert(value.key(), madeAt);
    }
    for (auto before = looked_.cbegin(); before != looked_.cend(); ++before)
        if (!now.contains(before.key())) made_.insert(before.key(), madeAt);
    looked_ = now;
}

bool AppSettings::writeTakingInWaiting() {
    bool written = false;
    // The waiting changes' lock is held until they are written, so that
    // none is kept meanwhile only to be cleared unwritten.
    (void)SettingsFile::changeWaiting(SettingsFile::waitingLocation(), [&](SettingsFile::Waiting& waiting) {
        for (const QString& key : keysOf(waiting)) {
            const auto own = made_.constFind(key);
            if (own == made_.cend() || own.value() < madeAtOf(waiting, key)) apply(key, changeOf(waiting, key), *this);
        }
        // The update Qt asked for as the values changed would find nothing left.
        QCoreApplication::removePostedEvents(this, QEvent::UpdateRequest);
        sync();
        waiting = {};
        written = true;
    });
    if (!written) return false;
    written_ = everything(*this);
    looked_ = written_;
    made_.clear();
    kept_ = {};
    return true;
}

SettingsFile::Waiting AppSettings::changes() const {
    SettingsFile::Waiting changed;
    const QVariantMap now = everything(*this);
    for (auto value = now.cbegin(); value != now.cend(); ++value) {
        const auto before = written_.constFind(value.key());
        if (before == written_.cend() || before.value() != value.value())
            changed.values.insert(value.key(), value.value());
    }
    for (auto before = written_.cbegin(); before != written_.cend(); ++before)
        if (!now.contains(before.key())) changed.removed.append(before.key());
    for (const QString& key : keysOf(changed)) changed.madeAt.insert(key, made_.value(key));
    return changed;
}

void AppSettings::keepWaiting() {
    const SettingsFile::Waiting changed = changes();
    if (changed == kept_) return;
    // Only what this program changed later than what waits is replaced:
    // anything else there is another instance's, or a later change it made
    // to one of the same keys. A key changed back to what the file holds
    // replaces what waited for it with nothing.
    const bool kept = SettingsFile::changeWaiting(SettingsFile::waitingLocation(), [&](SettingsFile::Waiting& waiting) {
        for (auto own = made_.cbegin(); own != made_.cend(); ++own)
            if (madeAtOf(waiting, own.key()) < own.value())
                setChange(waiting, own.key(), changeOf(changed, own.key()), own.value());
    });
    if (kept) kept_ = changed;
}

bool AppSettings::event(QEvent* event) {
    // The request QSettings posts to itself to write what was changed.
    if (event->type() != QEvent::UpdateRequest) return QSettings::event(event);
    write(lockWait());
    return true;
}

}  // namespace brimtone

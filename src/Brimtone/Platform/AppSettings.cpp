#include "Brimtone/Platform/AppSettings.hpp"

#include "Brimtone/Platform/SettingsFile.hpp"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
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

using SettingsFile::madeAtOf;
using SettingsFile::writtenMadeAtOf;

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
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { (void)write(lockWait()); });
    // What an earlier run could not write reads back at once.
    const auto waiting = SettingsFile::readWaiting(SettingsFile::waitingLocation());
    if (!waiting || waiting->isEmpty()) return;
    for (const QString& key : keysOf(*waiting)) {
        apply(key, changeOf(*waiting, key), *this);
        made_.insert(key, madeAtOf(*waiting, key));
    }
    looked_ = everything(*this);
    kept_ = changes();
    (void)write(SettingsFile::lockWait);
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
    (void)settings.write(settings.lockWait());
}

std::chrono::milliseconds AppSettings::lockWait() const {
    // Once a write is put off, the writes after it only look: each would
    // wait on the main thread, and the next look comes soon anyway.
    return retry_.isActive() ? std::chrono::milliseconds::zero() : SettingsFile::lockWait;
}

bool AppSettings::write(std::chrono::milliseconds wait) {
    noteChanges();
    SettingsFile::setAsideUnusable();
    bool landed = false;
    if (!SettingsFile::isWriteLockHeld(wait)) {
        landed = writeTakingInWaiting(wait);
        if (landed) {
            retry_.stop();
            return true;
        }
    } else {
        landed = keepWaiting(wait);
    }
    // Another program holds the waiting changes' lock, maybe for good (a
    // lock of a program stopped, or that never lets go): what this program
    // changed is left in a file of its own meanwhile, so that quitting or
    // being killed loses none of it.
    if (!landed) landed = leaveWaiting();
    if (!retry_.isActive()) retry_.start();
    return landed;
}

void AppSettings::noteChanges() {
    const QVariantMap now = everything(*this);
    QStringList changed;
    for (auto value = now.cbegin(); value != now.cend(); ++value) {
        const auto before = looked_.constFind(value.key());
        if (before == looked_.cend() || before.value() != value.value()) changed.append(value.key());
    }
    for (auto before = looked_.cbegin(); before != looked_.cend(); ++before)
        if (!now.contains(before.key())) changed.append(before.key());
    looked_ = now;
    if (changed.isEmpty()) return;
    // What other instances changed or wrote meanwhile is read first: these
    // changes follow it, wherever the clock stands.
    (void)SettingsFile::readWaiting(SettingsFile::waitingLocation());
    const qint64 madeAt = SettingsFile::changeMadeNow();
    for (const QString& key : changed) made_.insert(key, madeAt);
}

bool AppSettings::writeTakingInWaiting(std::chrono::milliseconds wait) {
    bool written = false;
    // The waiting changes' lock is held until they are written, so that
    // none is kept meanwhile only to be cleared unwritten.
    (void)SettingsFile::changeWaiting(
        SettingsFile::waitingLocation(),
        [&](SettingsFile::Waiting& waiting) {
            std::optional<QVariantMap> file;  // read only when a value written there is needed
            QStringList keys = keysOf(waiting) + made_.keys();
            keys.removeDuplicates();
            for (const QString& key : keys) {
                const auto own = made_.constFind(key);
                const qint64 waitingAt = madeAtOf(waiting, key);
                const qint64 writtenAt = writtenMadeAtOf(waiting, key);
                if (own != made_.cend() && own.value() >= std::max(waitingAt, writtenAt)) continue;
                if (const Change change = changeOf(waiting, key); change && waitingAt >= writtenAt) {
                    apply(key, change, *this);
                    made_.insert(key, waitingAt);
                } else if (own != made_.cend()) {
                    // A later value was written since this program's change: Qt
                    // writes what it holds, so it holds that value again.
                    if (!file) file = SettingsFile::readValues(SettingsFile::locations().front());
                    const auto there = file->constFind(key);
                    apply(key, there == file->cend() ? Change(QVariant()) : Change(there.value()), *this);
                    made_.remove(key);
                }
            }
            // The update Qt asked for as the values changed would find nothing left.
            QCoreApplication::removePostedEvents(this, QEvent::UpdateRequest);
            sync();
            for (auto made = made_.cbegin(); made != made_.cend(); ++made)
                if (writtenMadeAtOf(waiting, made.key()) < made.value())
                    waiting.writtenMadeAt.insert(made.key(), made.value());
            waiting.values.clear();
            waiting.removed.clear();
            waiting.madeAt.clear();
            written = true;
        },
        wait);
    if (!written) return false;
    written_ = everything(*this);
    looked_ = written_;
    made_.clear();
    kept_ = {};
    left_ = {};  // taken in, and its file removed, as what waits was read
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

bool AppSettings::keepWaiting(std::chrono::milliseconds wait) {
    const SettingsFile::Waiting changed = changes();
    if (changed == kept_) return true;
    // Only what this program changed later than what waits, and than what
    // was written, is kept: anything else there is another instance's, or
    // a later change it made to one of the same keys. A key changed back to
    // what the file holds replaces what waited for it with nothing.
    const bool kept = SettingsFile::changeWaiting(
        SettingsFile::waitingLocation(),
        [&](SettingsFile::Waiting& waiting) {
            for (auto own = made_.cbegin(); own != made_.cend(); ++own)
                if (std::max(madeAtOf(waiting, own.key()), writtenMadeAtOf(waiting, own.key())) < own.value())
                    setChange(waiting, own.key(), changeOf(changed, own.key()), own.value());
        },
        wait);
    if (!kept) return false;
    kept_ = changed;
    left_ = {};  // taken in, and its file removed, as what waits was read
    return true;
}

bool AppSettings::leaveWaiting() {
    // Every change this program made, a change back to what the file held
    // as well: it is later than what another instance kept meanwhile.
    SettingsFile::Waiting own;
    for (auto made = made_.cbegin(); made != made_.cend(); ++made)
        setChange(own, made.key(), contains(made.key()) ? Change(value(made.key())) : Change(QVariant()), made.value());
    if (own == left_) return true;
    const bool left = SettingsFile::leaveWaiting(SettingsFile::waitingLocation(), own);
    if (left) left_ = own;
    return left;
}

bool AppSettings::event(QEvent* event) {
    // The request QSettings posts to itself to write what was changed.
    if (event->type() != QEvent::UpdateRequest) return QSettings::event(event);
    (void)write(lockWait());
    return true;
}

}  // namespace brimtone

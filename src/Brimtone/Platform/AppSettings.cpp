#include "Brimtone/Platform/AppSettings.hpp"

#include "Brimtone/Platform/SettingsFile.hpp"

#include <QCoreApplication>
#include <QEvent>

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

void setChange(SettingsFile::Waiting& waiting, const QString& key, const Change& change) {
    waiting.values.remove(key);
    waiting.removed.removeAll(key);
    if (!change) return;
    if (change->isValid()) waiting.values.insert(key, *change);
    else waiting.removed.append(key);
}

void apply(const QString& key, const Change& change, QSettings& settings) {
    if (!change) return;
    if (change->isValid()) settings.setValue(key, *change);
    else settings.remove(key);
}

QStringList keysOf(const SettingsFile::Waiting& waiting) { return waiting.values.keys() + waiting.removed; }

}  // namespace

AppSettings::AppSettings() : written_(everything(*this)) {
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
        ownWaiting_.insert(key);
    }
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
    SettingsFile::setAsideUnusable();
    if (SettingsFile::isWriteLockHeld(wait)) {
        keepWaiting();
        if (!retry_.isActive()) retry_.start();
        return;
    }
    retry_.stop();
    const bool waited = takeInWaiting() || !kept_.isEmpty();
    // The update Qt asked for as the values changed would find nothing left.
    QCoreApplication::removePostedEvents(this, QEvent::UpdateRequest);
    sync();
    written_ = everything(*this);
    ownWaiting_.clear();
    kept_ = {};
    if (waited) (void)SettingsFile::keepWaiting(SettingsFile::waitingLocation(), {});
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
    return changed;
}

void AppSettings::keepWaiting() {
    const SettingsFile::Waiting changed = changes();
    for (const QString& key : keysOf(changed)) ownWaiting_.insert(key);
    if (changed == kept_) return;
    // Only what this program changed since it last kept its changes is
    // replaced: anything else there is another instance's, or a later
    // change it made to one of the same keys.
    const auto location = SettingsFile::waitingLocation();
    SettingsFile::Waiting kept = SettingsFile::readWaiting(location).value_or(SettingsFile::Waiting{});
    for (const QString& key : ownWaiting_) {
        const Change now = changeOf(changed, key);
        if (now != changeOf(kept_, key)) setChange(kept, key, now);
    }
    if (SettingsFile::keepWaiting(location, kept)) kept_ = changed;
}

bool AppSettings::takeInWaiting() {
    const auto waiting = SettingsFile::readWaiting(SettingsFile::waitingLocation());
    if (!waiting || waiting->isEmpty()) return false;
    // This program's own changes stand unless another instance kept a
    // different one for the key since.
    for (const QString& key : keysOf(*waiting)) {
        const Change change = changeOf(*waiting, key);
        if (!ownWaiting_.contains(key) || change != changeOf(kept_, key)) apply(key, change, *this);
    }
    return true;
}

bool AppSettings::event(QEvent* event) {
    // The request QSettings posts to itself to write what was changed.
    if (event->type() != QEvent::UpdateRequest) return QSettings::event(event);
    write(lockWait());
    return true;
}

}  // namespace brimtone

#include "Brimtone/Platform/AppSettings.hpp"

#include "Brimtone/Platform/SettingsFile.hpp"

#include <QCoreApplication>
#include <QEvent>

namespace brimtone {

detail::SettingsGuard::SettingsGuard() { SettingsFile::setAsideUnusable(); }

namespace {

QVariantMap everything(const QSettings& settings) {
    QVariantMap all;
    for (const QString& key : settings.allKeys()) all.insert(key, settings.value(key));
    return all;
}

void apply(const SettingsFile::Waiting& waiting, QSettings& settings, const QSet<QString>& skipped = {}) {
    for (const QString& key : waiting.removed)
        if (!skipped.contains(key)) settings.remove(key);
    for (auto value = waiting.values.cbegin(); value != waiting.values.cend(); ++value)
        if (!skipped.contains(value.key())) settings.setValue(value.key(), value.value());
}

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
    apply(*waiting, *this);
    for (const QString& key : waiting->values.keys() + waiting->removed) ownWaiting_.insert(key);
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
    for (const QString& key : changed.values.keys() + changed.removed) ownWaiting_.insert(key);
    if (changed == kept_) return;
    // Another instance's keys stay as it kept them; this program's are
    // replaced by what they are now, or dropped where a change was undone.
    SettingsFile::Waiting kept =
        SettingsFile::readWaiting(SettingsFile::waitingLocation()).value_or(SettingsFile::Waiting{});
    for (const QString& key : ownWaiting_) {
        kept.values.remove(key);
        kept.removed.removeAll(key);
    }
    kept.values.insert(changed.values);
    kept.removed.append(changed.removed);
    if (SettingsFile::keepWaiting(SettingsFile::waitingLocation(), kept)) kept_ = changed;
}

bool AppSettings::takeInWaiting() {
    const auto waiting = SettingsFile::readWaiting(SettingsFile::waitingLocation());
    if (!waiting || waiting->isEmpty()) return false;
    // This program's own keys hold its latest changes already.
    apply(*waiting, *this, ownWaiting_);
    return true;
}

bool AppSettings::event(QEvent* event) {
    // The request QSettings posts to itself to write what was changed.
    if (event->type() != QEvent::UpdateRequest) return QSettings::event(event);
    write(lockWait());
    return true;
}

}  // namespace brimtone

#include "Brimtone/Platform/AppSettings.hpp"

#include "Brimtone/Platform/SettingsFile.hpp"

#include <QCoreApplication>
#include <QEvent>

namespace brimtone {

detail::SettingsGuard::SettingsGuard() { SettingsFile::setAsideUnusable(); }

AppSettings::AppSettings() {
    retry_.setInterval(SettingsFile::retryInterval);
    connect(&retry_, &QTimer::timeout, this, [this] { write(std::chrono::milliseconds::zero()); });
    // Nothing is destroyed at exit (Qt's application data it would look up
    // to guard the files is gone by then): what waits is written as the
    // event loop ends, if the lock lets it.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { write(SettingsFile::lockWait); });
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
        if (!retry_.isActive()) retry_.start();
        return;
    }
    retry_.stop();
    // The update Qt asked for as the values changed would find nothing left.
    QCoreApplication::removePostedEvents(this, QEvent::UpdateRequest);
    sync();
}

bool AppSettings::event(QEvent* event) {
    // The request QSettings posts to itself to write what was changed.
    if (event->type() != QEvent::UpdateRequest) return QSettings::event(event);
    write(lockWait());
    return true;
}

}  // namespace brimtone

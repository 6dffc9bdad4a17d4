#include "Brimtone/Platform/AppSettings.hpp"

#include "Brimtone/Platform/SettingsFile.hpp"

#include <QEvent>

namespace brimtone {

detail::SettingsGuard::SettingsGuard() { SettingsFile::setAsideUnusable(); }

const QSettings& AppSettings::shared() {
    // Never destroyed: nothing is written through it, and at exit Qt's
    // application data it would look up to guard the files is gone.
    static const auto* settings = new AppSettings;
    return *settings;
}

AppSettings::~AppSettings() {
    // QSettings' own destructor writes what is still pending.
    SettingsFile::setAsideUnusable();
}

bool AppSettings::event(QEvent* event) {
    // The request QSettings posts to itself to write what was changed.
    if (event->type() == QEvent::UpdateRequest) SettingsFile::setAsideUnusable();
    return QSettings::event(event);
}

}  // namespace brimtone

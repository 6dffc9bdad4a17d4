#include "Brimtone/Platform/AppSettings.hpp"

#include "Brimtone/Platform/SettingsFile.hpp"

#include <QEvent>

namespace brimtone {

detail::SettingsGuard::SettingsGuard() { SettingsFile::setAsideUnusable(); }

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

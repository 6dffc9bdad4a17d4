#include "Brimtone/Model/SettingsDefaults.hpp"

#include "Brimtone/Platform/AppSettings.hpp"

#include <QSettings>

namespace brimtone {

QVariant SettingsDefaults::value(const QString& key) const { return AppSettings::shared().value(key); }

void SettingsDefaults::setValue(const QString& key, const QVariant& value) {
    AppSettings().setValue(key, value);
    emit changed(key);
}

void SettingsDefaults::remove(const QString& key) {
    AppSettings().remove(key);
    emit changed(key);
}

}  // namespace brimtone

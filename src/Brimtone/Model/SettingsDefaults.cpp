/*
 * Backs the update engine's defaults with the application settings. Reads go to
 * AppSettings::shared(), while writes and removals go through AppSettings::change and are then
 * announced on PreferenceChanges.
 */
#include "Brimtone/Model/SettingsDefaults.hpp"

#include "Brimtone/Model/Preferences.hpp"
#include "Brimtone/Platform/AppSettings.hpp"

#include <QSettings>

namespace brimtone {

SettingsDefaults::SettingsDefaults(QObject* parent) : UpdateDefaults(parent) {
    // This object learns of each announced key, including those from Preferences::store and other
    // SettingsDefaults, only through this relay; setValue and remove emit changed by way of it.
    connect(&PreferenceChanges::shared(), &PreferenceChanges::changed, this, &UpdateDefaults::changed);
}

QVariant SettingsDefaults::value(const QString& key) const { return AppSettings::shared().value(key); }

void SettingsDefaults::setValue(const QString& key, const QVariant& value) {
    AppSettings::change([&](QSettings& settings) { settings.setValue(key, value); });
    PreferenceChanges::shared().announce(key);
}

void SettingsDefaults::remove(const QString& key) {
    AppSettings::change([&](QSettings& settings) { settings.remove(key); });
    PreferenceChanges::shared().announce(key);
}

}  // namespace brimtone

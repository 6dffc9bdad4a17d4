#include "Brimtone/Model/SettingsDefaults.hpp"

#include <QSettings>

namespace brimtone {

QVariant SettingsDefaults::value(const QString& key) const { return QSettings().value(key); }

void SettingsDefaults::setValue(const QString& key, const QVariant& value) {
    QSettings().setValue(key, value);
    emit changed(key);
}

void SettingsDefaults::remove(const QString& key) {
    QSettings().remove(key);
    emit changed(key);
}

}  // namespace brimtone

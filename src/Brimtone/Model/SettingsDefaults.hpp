#pragma once
// The user defaults of the update engine and the plug-in manager, kept in the
// application's settings store. However many are made (the About window makes
// its own), they write the one store, and each tells of a change written
// through any of them or through Preferences::store.

#include "Brimtone/Updates/UpdateDefaults.hpp"

namespace brimtone {

class SettingsDefaults final : public UpdateDefaults {
    Q_OBJECT
public:
    explicit SettingsDefaults(QObject* parent = nullptr);
    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
};

}  // namespace brimtone

#pragma once
// The user defaults of the update engine and the plug-in manager, kept in the
// application's settings store.

#include "Brimtone/Updates/UpdateDefaults.hpp"

namespace brimtone {

class SettingsDefaults final : public UpdateDefaults {
    Q_OBJECT
public:
    using UpdateDefaults::UpdateDefaults;
    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
};

}  // namespace brimtone

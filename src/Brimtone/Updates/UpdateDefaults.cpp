/*
 * Typed reads over stored values: text only from a stored QString, Booleans also from the exact
 * words "true" and "false". MemoryDefaults keeps values in a map and emits changed after each
 * write.
 */
#include "Brimtone/Updates/UpdateDefaults.hpp"

namespace brimtone {

std::optional<QString> UpdateDefaults::text(const QString& key) const {
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QString) return std::nullopt;
    return stored.toString();
}

std::optional<bool> UpdateDefaults::boolean(const QString& key) const { return booleanOf(value(key)); }

std::optional<bool> UpdateDefaults::booleanOf(const QVariant& stored) {
    if (stored.typeId() == QMetaType::Bool) return stored.toBool();
    if (stored.typeId() == QMetaType::QString) {
        // Only these lowercase words count; "True" or "1" give none.
        if (stored.toString() == QLatin1String("true")) return true;
        if (stored.toString() == QLatin1String("false")) return false;
    }
    return std::nullopt;
}

QVariant MemoryDefaults::value(const QString& key) const {
    auto found = values_.find(key);
    return found == values_.end() ? QVariant() : found->second;
}

void MemoryDefaults::setValue(const QString& key, const QVariant& value) {
    values_[key] = value;
    emit changed(key);
}

void MemoryDefaults::remove(const QString& key) {
    // Removing an absent key emits nothing, while setValue always signals, even for an unchanged
    // value.
    if (values_.erase(key)) emit changed(key);
}

}  // namespace brimtone

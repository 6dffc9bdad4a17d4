/*
 * Implements the delivery form's rules as free functions over a DeliverySpec. read and write move
 * the whole specification through a QSettings store as one JSON value. Each limit row reaches its
 * optional field through a member pointer, which current, toggle and stepped use. The bit-depth
 * helpers keep the stored depth list sorted and free of duplicates.
 */
#include "Brimtone/Views/Settings/DeliveryRules.hpp"

#include "Brimtone/Model/Preferences.hpp"

#include <QByteArray>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace brimtone::DeliveryRules {

DeliverySpec read(const QSettings& store) { return Preferences::deliverySpec(store); }

void write(QSettings& store, const DeliverySpec& spec) {
    QByteArray bytes;
    // A throw from encoding leaves the bytes empty, so a value is still stored under the key.
    try {
        bytes = QByteArray::fromStdString(toJson(spec).dump());
    } catch (const std::exception&) {
        bytes.clear();
    }
    store.setValue(QLatin1String(Preferences::deliverySpecKey), bytes);
}

const std::array<Limit, 5>& limits() {
    // A function-local static, so the rows live for the whole program; widgets keep pointers to
    // these entries and capture them by reference.
    static const std::array<Limit, 5> rows{{
        {QStringLiteral("True peak at most"), &DeliverySpec::maxTruePeak, -1.0, -6.0, 0.0, 0.1, QStringLiteral("dBTP")},
        {QStringLiteral("At the start, at most"), &DeliverySpec::maxLeadingSilence, 2.0, 0.0, 30.0, 0.5,
         QStringLiteral("s")},
        {QStringLiteral("At the end, at most"), &DeliverySpec::maxTrailingSilence, 5.0, 0.0, 60.0, 0.5,
         QStringLiteral("s")},
        {QStringLiteral("Louder than"), &DeliverySpec::minLoudness, -16.0, -40.0, 0.0, 0.5, QStringLiteral("LUFS")},
        {QStringLiteral("Quieter than"), &DeliverySpec::maxLoudness, -9.0, -40.0, 0.0, 0.5, QStringLiteral("LUFS")},
    }};
    return rows;
}

double current(const DeliverySpec& spec, const Limit& limit) { return (spec.*limit.field).value_or(limit.fallback); }

void toggle(DeliverySpec& spec, const Limit& limit, bool on) {
    spec.*limit.field = on ? std::optional(limit.fallback) : std::nullopt;
}

double stepped(const Limit& limit, double value) {
    // Example with step 0.5: 2.26 gives 4.52, rounds to 5 and returns 2.5; −0.2 gives −0.4, rounds
    // to −0.0, and adding 0.0 returns 0.0.
    const double inRange = std::clamp(value, limit.lowest, limit.highest);
    // std::round takes halves away from zero; adding 0.0 turns -0.0 into 0.0.
    return limit.step * std::round(inRange / limit.step) + 0.0;
}

QString text(const Limit& limit, double value) {
    // One decimal only for steps below 1; adding 0.0 keeps a negative zero from printing as "-0.0"
    // before the minus is swapped for U+2212.
    QString number = QString::asprintf(limit.step < 1 ? "%.1f" : "%.0f", value + 0.0);
    number.replace(QLatin1Char('-'), QChar(0x2212));
    return number + QLatin1Char(' ') + limit.unit;
}

bool hasDepth(const DeliverySpec& spec, int depth) {
    return std::ranges::find(spec.bitDepths, depth) != spec.bitDepths.end();
}

void setDepth(DeliverySpec& spec, int depth, bool on) {
    // Erasing first and adding back makes switching on twice harmless; the sort and unique also
    // clean duplicates already stored.
    std::vector<int> depths = spec.bitDepths;
    std::erase(depths, depth);
    if (on) depths.push_back(depth);
    std::ranges::sort(depths);
    depths.erase(std::unique(depths.begin(), depths.end()), depths.end());
    spec.bitDepths = std::move(depths);
}

}  // namespace brimtone::DeliveryRules

#pragma once
// The rules behind the delivery form, apart from its widgets: reading and
// writing the one stored specification, the limit rows (switching a rule on
// brings back its default, steps stay on the row's grid) and the bit-depth
// boxes.

#include "BrimtoneCore/DeliverySpec.hpp"

#include <QString>

#include <array>
#include <optional>

class QSettings;

namespace brimtone::DeliveryRules {

// The stored specification, the streaming master when none is readable.
DeliverySpec read(const QSettings& store);
// Stores the whole specification as JSON; one that cannot be encoded stores
// empty data, which reads back as the streaming master.
void write(QSettings& store, const DeliverySpec& spec);

struct Limit {
    QString title;
    std::optional<double> DeliverySpec::*field;
    double fallback;  // stored when the rule is switched on
    double lowest;
    double highest;
    double step;
    QString unit;
};

// The limit rows in form order: true peak, leading and trailing silence, the
// lower and upper loudness bounds.
const std::array<Limit, 5>& limits();

// The value shown and stepped: the field's value, else the row's default.
double current(const DeliverySpec& spec, const Limit& limit);
// On stores the row's default, off removes the rule.
void toggle(DeliverySpec& spec, const Limit& limit, bool on);
// Keeps the value in the row's range and on its step grid, halves rounding
// away from zero.
double stepped(const Limit& limit, double value);
// "−1.0 dBTP", "0.0 dBTP", "12 s" for whole steps.
QString text(const Limit& limit, double value);

bool hasDepth(const DeliverySpec& spec, int depth);
// Turns one integer depth on or off, keeping the others, distinct and sorted.
void setDepth(DeliverySpec& spec, int depth, bool on);

}  // namespace brimtone::DeliveryRules

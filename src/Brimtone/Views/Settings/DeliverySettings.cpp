/*
 * Builds the Delivery tab in sections and wires every control to edit, which reads the stored
 * specification, applies one change, writes it back and announces the key. Any announcement of
 * that key, this tab's own included, calls reload, which pushes the stored values into every
 * control. While reload runs, reloading_ is set, so the signals its setters raise do not write
 * back. makeLimitRow builds each limit row from the shared table and records it in limits_. reload
 * walks that list, and so do the lookups by title.
 */
#include "Brimtone/Views/Settings/DeliverySettings.hpp"

#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/Preferences.hpp"
#include "Brimtone/Platform/AppSettings.hpp"
#include "Brimtone/Views/Settings/SettingsForm.hpp"
#include "BrimtoneCore/DeliverySpec.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace brimtone {

namespace {

// Index of the "Any" item added first; each rate sits at 1 plus its position in sampleRates.
constexpr int anyRateRow = 0;

// Auto-repeat lets a held arrow keep stepping; the accessible name is the button's only label.
QToolButton* arrowButton(Qt::ArrowType arrow, const QString& name) {
    auto* button = new QToolButton;
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFixedSize(18, 11);
    button->setAccessibleName(name);
    return button;
}

}  // namespace

DeliverySettings::DeliverySettings(QWidget* parent) : QWidget(parent) {
    using namespace SettingsText;
    auto* form = SettingsForm::filling(this);

    auto* naming = form->addSection(
        {}, QStringLiteral("Every file is checked against this spec: in its detail view, the table, CSV exports and "
                           "PDF reports."));
    name_ = new QLineEdit;
    name_->setAccessibleName(QStringLiteral("Name"));
    name_->setMinimumWidth(240);
    naming->addRow(QStringLiteral("Name"), name_);
    // textEdited fires for typing only, not for setText in reload, so showing the stored name
    // never writes it back.
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { edit([&](DeliverySpec& spec) { spec.name = text.toStdString(); }); });

    auto* format = form->addSection(QStringLiteral("Format"));
    sampleRate_ = new QComboBox;
    sampleRate_->setAccessibleName(QStringLiteral("Lowest sample rate"));
    sampleRate_->addItem(QStringLiteral("Any"));
    for (int rate : sampleRates) sampleRate_->addItem(QString::fromStdString(DeliverySpec::kilohertz(rate)), rate);
    format->addRow(QStringLiteral("Lowest sample rate"), sampleRate_);
    // activated fires only on a user choice, so reload's setCurrentIndex does not call edit.
    connect(sampleRate_, &QComboBox::activated, this, [this](int index) {
        edit([&](DeliverySpec& spec) {
            if (index == anyRateRow) spec.minSampleRate.reset();
            else spec.minSampleRate = sampleRate_->itemData(index).toDouble();
        });
    });
    lossless_ = checkbox(QStringLiteral("Lossless only"));
    format->addRow(lossless_, nullptr);
    connect(lossless_, &QCheckBox::toggled, this,
            [this](bool on) { edit([&](DeliverySpec& spec) { spec.requireLossless = on; }); });
    auto* depths = new QWidget;
    auto* depthRow = new QHBoxLayout(depths);
    depthRow->setContentsMargins(0, 0, 0, 0);
    depthRow->setSpacing(14);
    depth16_ = checkbox(QStringLiteral("16-bit"));
    depth24_ = checkbox(QStringLiteral("24-bit"));
    floatAllowed_ = checkbox(QStringLiteral("32-bit float"));
    for (QCheckBox* box : {depth16_, depth24_, floatAllowed_}) depthRow->addWidget(box, 0, Qt::AlignVCenter);
    format->addRow(QStringLiteral("Bit depth"), depths);
    // Only 16 and 24 live in the depth list; 32-bit float is the separate floatAllowed flag.
    for (auto [box, depth] : {std::pair{depth16_, 16}, {depth24_, 24}})
        connect(box, &QCheckBox::toggled, this, [this, depth](bool on) {
            edit([&](DeliverySpec& spec) { DeliveryRules::setDepth(spec, depth, on); });
        });
    connect(floatAllowed_, &QCheckBox::toggled, this,
            [this](bool on) { edit([&](DeliverySpec& spec) { spec.floatAllowed = on; }); });

    const auto& rules = DeliveryRules::limits();
    // makeLimitRow fills leading with the switch and title and returns the value with its arrows,
    // for the label and field columns.
    auto addLimit = [this](SettingsSection* section, const DeliveryRules::Limit& limit) {
        QWidget* leading = nullptr;
        QWidget* trailing = makeLimitRow(limit, leading);
        section->addRow(leading, trailing);
    };
    auto* level = form->addSection(QStringLiteral("Level"));
    // Indices follow the table order in limits(): 0 true peak, 1 and 2 leading and trailing
    // silence, 3 and 4 the loudness bounds.
    addLimit(level, rules[0]);
    noClipping_ = checkbox(QStringLiteral("No clipping"));
    level->addRow(noClipping_, nullptr);
    connect(noClipping_, &QCheckBox::toggled, this,
            [this](bool on) { edit([&](DeliverySpec& spec) { spec.allowClipping = !on; }); });

    auto* silence = form->addSection(QStringLiteral("Silence"));
    addLimit(silence, rules[1]);
    addLimit(silence, rules[2]);

    auto* loudness = form->addSection(
        QStringLiteral("Loudness"),
        QStringLiteral("Off, loudness is shown but not judged: club and radio masters are louder than streaming "
                       "levels on purpose."));
    addLimit(loudness, rules[3]);
    addLimit(loudness, rules[4]);

    auto* restoring = form->addSection();
    restore_ = new QPushButton(QStringLiteral("Restore Streaming Master"));
    // The empty widget fills the label column so the button sits under the fields.
    restoring->addRow(new QWidget, restore_);
    connect(restore_, &QPushButton::clicked, this,
            [this] { edit([](DeliverySpec& spec) { spec = DeliverySpec::streamingMaster; }); });

    // Reacts to this key from any source; edit announces only after the store is written, so
    // reload sees the new value.
    connect(&PreferenceChanges::shared(), &PreferenceChanges::changed, this, [this](const QString& key) {
        if (key == QLatin1String(Preferences::deliverySpecKey)) reload();
    });
    // The first fill; until it runs the controls show their own defaults, not the stored
    // specification.
    reload();
}

QWidget* DeliverySettings::makeLimitRow(const DeliveryRules::Limit& limit, QWidget*& leading) {
    using namespace SettingsText;
    leading = new QWidget;
    auto* label = new QHBoxLayout(leading);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(6);
    auto* toggle = new QCheckBox;
    toggle->setAccessibleName(limit.title);  // the title beside it is the visible label
    label->addWidget(toggle, 0, Qt::AlignVCenter);
    label->addWidget(SettingsText::label(limit.title, body(), Theme::primary()), 0, Qt::AlignVCenter);

    auto* trailing = new QWidget;
    auto* valueRow = new QHBoxLayout(trailing);
    valueRow->setContentsMargins(0, 0, 0, 0);
    valueRow->setSpacing(4);
    auto* value = SettingsText::label({}, body(), Theme::primary());
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    valueRow->addWidget(value, 0, Qt::AlignVCenter);
    auto* stepper = new QWidget;
    auto* arrows = new QVBoxLayout(stepper);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    auto* up = arrowButton(Qt::UpArrow, limit.title + QStringLiteral(" up"));
    auto* down = arrowButton(Qt::DownArrow, limit.title + QStringLiteral(" down"));
    arrows->addWidget(up);
    arrows->addWidget(down);
    valueRow->addWidget(stepper, 0, Qt::AlignVCenter);

    // The pointer to the limit stays valid because limits() returns static rows; the lambdas below
    // capture the same reference.
    limits_.push_back({&limit, toggle, value, down, up});
    connect(toggle, &QCheckBox::toggled, this,
            [this, &limit](bool on) { edit([&](DeliverySpec& spec) { DeliveryRules::toggle(spec, limit, on); }); });
    for (auto [button, direction] : {std::pair{up, 1.0}, {down, -1.0}})
        connect(button, &QToolButton::clicked, this, [this, &limit, direction = direction] {
            edit([&](DeliverySpec& spec) {
                // Clamping first makes an out-of-range stored value step from the nearest bound.
                // Example for true peak, range −6.0 to 0.0, step 0.1: a stored 2.0 clamps to 0.0,
                // up gives 0.1, and stepped clamps it back to 0.0. A value of −1.0 stepped up
                // gives −0.9.
                const double from = std::clamp(DeliveryRules::current(spec, limit), limit.lowest, limit.highest);
                spec.*limit.field = DeliveryRules::stepped(limit, from + direction * limit.step);
            });
        });
    return trailing;
}

void DeliverySettings::edit(const std::function<void(DeliverySpec&)>& change) {
    // Drops the changes raised by reload's own setters, which would otherwise write and announce
    // again from inside reload.
    if (reloading_) return;
    // Reading inside the change applies the edit to what is stored now, not to a copy held by the
    // form, so edits made elsewhere are kept.
    AppSettings::change([&](QSettings& store) {
        DeliverySpec spec = DeliveryRules::read(store);
        change(spec);
        DeliveryRules::write(store, spec);
    });
    PreferenceChanges::shared().announce(QLatin1String(Preferences::deliverySpecKey));
}

void DeliverySettings::reload() {
    // Sets reloading_ for this call and restores its old value on every way out.
    const QScopedValueRollback guard(reloading_, true);
    const DeliverySpec spec = DeliveryRules::read(AppSettings::shared());
    const QString name = QString::fromStdString(spec.name);
    if (name_->text() != name) name_->setText(name);  // leaves the cursor alone while typing

    int rateRow = anyRateRow;
    if (spec.minSampleRate) {
        const auto* found = std::ranges::find(sampleRates, *spec.minSampleRate);
        // A minimum the picker does not offer selects no row.
        rateRow = found == sampleRates.end() ? -1 : 1 + static_cast<int>(found - sampleRates.begin());
    }
    sampleRate_->setCurrentIndex(rateRow);
    lossless_->setChecked(spec.requireLossless);
    depth16_->setChecked(DeliveryRules::hasDepth(spec, 16));
    depth24_->setChecked(DeliveryRules::hasDepth(spec, 24));
    floatAllowed_->setChecked(spec.floatAllowed);
    noClipping_->setChecked(!spec.allowClipping);

    for (const LimitRow& row : limits_) {
        const DeliveryRules::Limit& limit = *row.limit;
        const bool on = (spec.*limit.field).has_value();
        const double current = DeliveryRules::current(spec, limit);
        row.toggle->setChecked(on);
        row.value->setText(DeliveryRules::text(limit, current));
        SettingsText::setColor(row.value, on ? Theme::primary() : SettingsText::tertiary());
        // Arrows work only while the rule is on and short of its bound; a true peak at 0.0
        // disables up.
        row.up->setEnabled(on && current < limit.highest);
        row.down->setEnabled(on && current > limit.lowest);
    }
    // Restore is offered only when the stored specification differs from the streaming master.
    restore_->setEnabled(spec != DeliverySpec::streamingMaster);
}

const DeliverySettings::LimitRow* DeliverySettings::row(const QString& title) const {
    for (const LimitRow& row : limits_)
        if (row.limit->title == title) return &row;
    return nullptr;
}

// An unknown title returns a value-initialized view: switch off, empty text, nothing dimmed or
// steppable.
DeliverySettings::LimitView DeliverySettings::limitView(const QString& title) const {
    const LimitRow* found = row(title);
    if (!found) return {};
    // Dimmed is derived from the label's colour: any colour other than the primary one, as set by
    // reload for rules that are off.
    return {found->toggle->isChecked(), found->value->text(),
            found->value->palette().color(QPalette::WindowText) != Theme::primary(), found->down->isEnabled(),
            found->up->isEnabled()};
}

QCheckBox* DeliverySettings::limitSwitch(const QString& title) const {
    const LimitRow* found = row(title);
    return found ? found->toggle : nullptr;
}

QToolButton* DeliverySettings::stepButton(const QString& title, bool up) const {
    const LimitRow* found = row(title);
    return found ? (up ? found->up : found->down) : nullptr;
}

}  // namespace brimtone

#pragma once
// The Delivery tab: the form that edits the one delivery specification every
// file is checked against. Each control writes the whole specification to the
// settings at once and announces it, so the detail view, the table, exports
// and reports follow; every redraw reads what is stored, so an edit made
// elsewhere shows at once. Unreadable stored data is shown as the streaming
// master, to which a button also returns.

#include "Brimtone/Views/Settings/DeliveryRules.hpp"

#include <QWidget>

#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace brimtone {

class DeliverySettings : public QWidget {
    Q_OBJECT
public:
    explicit DeliverySettings(QWidget* parent = nullptr);

    // The lowest sample rates offered after "Any", in Hz.
    static constexpr std::array<int, 4> sampleRates{44100, 48000, 88200, 96000};

    // What one limit row shows, for tests and the accessibility texts.
    struct LimitView {
        bool on;
        QString value;
        bool dimmed;
        bool canStepDown;
        bool canStepUp;
    };
    LimitView limitView(const QString& title) const;
    // The controls by their titles, for tests.
    QCheckBox* limitSwitch(const QString& title) const;
    QToolButton* stepButton(const QString& title, bool up) const;

    // Reads the stored specification into the controls.
    void reload();

private:
    struct LimitRow {
        const DeliveryRules::Limit* limit;
        QCheckBox* toggle;
        QLabel* value;
        QToolButton* down;
        QToolButton* up;
    };

    void edit(const std::function<void(DeliverySpec&)>& change);
    const LimitRow* row(const QString& title) const;
    QWidget* makeLimitRow(const DeliveryRules::Limit& limit, QWidget*& leading);

    QLineEdit* name_;
    QComboBox* sampleRate_;
    QCheckBox* lossless_;
    QCheckBox* depth16_;
    QCheckBox* depth24_;
    QCheckBox* floatAllowed_;
    QCheckBox* noClipping_;
    QPushButton* restore_;
    std::vector<LimitRow> limits_;
    bool reloading_ = false;
};

}  // namespace brimtone

#pragma once
// The update card: the small status card through which the update engine
// speaks outside the settings window. UpdateCard is a pure function of the
// engine's phase; UpdateBar draws it and turns its buttons into engine calls.

#include "Brimtone/Updates/UpdatePhase.hpp"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace brimtone {

class RestartList;
class Spinner;
class Updater;

struct UpdateCard {
    struct Icon {
        enum class Kind { symbol, app, spinner };
        Kind kind = Kind::app;
        QString symbol;
        QColor color;
        bool operator==(const Icon&) const = default;
    };
    enum class Action { update, learnMore, restart };

    Icon icon;
    QString title;
    std::optional<QString> detail;  // shown only when `notes` is false
    std::optional<double> progress;
    bool notes = false;             // the release has a change to show: link and clickable card
    std::optional<Action> action;

    bool operator==(const UpdateCard&) const = default;

    // The card for a phase; none while idle. `runningVersion` names this
    // application in the up-to-date card.
    static std::optional<UpdateCard> from(const UpdatePhase& phase, const QString& runningVersion);
    static QString buttonTitle(Action action);
    static QString buttonHelp(Action action);
};

// The progress line: a 4-point track with a fill of at least 4 points.
class ProgressLine final : public QWidget {
    Q_OBJECT
public:
    static constexpr double height = 4.0;
    explicit ProgressLine(QWidget* parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return fraction_; }
    // The fill's width in a line `width` wide: the clamped fraction of it, at least 4.
    static double fillWidth(double width, double fraction);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double fraction_ = 0;
};

class UpdateBar final : public QWidget {
    Q_OBJECT
public:
    UpdateBar(Updater& updater, RestartList& files, QWidget* parent = nullptr);
    // The card on show; none while the engine is idle.
    const std::optional<UpdateCard>& card() const { return card_; }
    QPushButton* actionButton() const { return action_; }
    QPushButton* notesLink() const { return notesLink_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();
    void act();

    Updater& updater_;
    RestartList& files_;
    std::optional<UpdateCard> card_;
    class IconView* icon_;
    class ElidedLabel* title_;
    ProgressLine* progress_;
    QPushButton* notesLink_;
    class ElidedLabel* detail_;
    QPushButton* action_;
};

}  // namespace brimtone

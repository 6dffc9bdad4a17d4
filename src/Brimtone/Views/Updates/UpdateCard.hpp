#pragma once
// The update card: the small status card through which the update engine
// speaks outside the settings window. UpdateCard is a pure function of the
// engine's phase; UpdateBar draws it and turns its buttons into engine calls.

#include "Brimtone/Design/Motion.hpp"
#include "Brimtone/Updates/UpdatePhase.hpp"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

class QGridLayout;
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
    bool notes = false;  // the release has a change to show: link and clickable card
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
    static constexpr Spring fillSpring{0.35, 1.0};
    double fraction_ = 0;
    double shown_ = 0;  // the fill's fraction on screen while it springs to fraction_
    QPointer<QVariantAnimation> fill_;
};

class UpdateBar final : public QWidget {
    Q_OBJECT
public:
    UpdateBar(Updater& updater, RestartList& files, QWidget* parent = nullptr);
    // The card on show; none while the engine is idle.
    const std::optional<UpdateCard>& card() const { return card_; }
    QPushButton* actionButton() const { return action_; }
    QPushButton* notesLink() const { return notesLink_; }
    QLabel* titleLabel() const;
    // Whether the action button sits under the text, the row being too
    // narrow for the title and the button side by side.
    bool actionBelow() const { return actionBelow_; }

    static constexpr Spring presenceSpring{0.35, 1.0};
    static constexpr Spring contentSpring{0.3, 1.0};

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void act();
    void placeAction();
    // The card slides up from the bottom edge while it fades in, and leaves
    // the same way; hidden once it has left.
    void present(bool shown);
    void fadeInContent();

    Updater& updater_;
    RestartList& files_;
    std::optional<UpdateCard> card_;
    class IconView* icon_;
    class ElidedLabel* title_;
    ProgressLine* progress_;
    QPushButton* notesLink_;
    class ElidedLabel* detail_;
    QPushButton* action_;
    QGridLayout* grid_;
    bool actionBelow_ = false;
    bool presented_ = false;
    QPointer<QVariantAnimation> presence_;
};

}  // namespace brimtone

#pragma once
// Widgets over the shared painters: each holds the values it draws, asks the
// layout function for geometry on paint, and answers tooltips from the
// layout's hover regions. Plus the skeleton placeholder of readings that are
// not measured yet.

#include "Brimtone/Design/KeyPainters.hpp"
#include "Brimtone/Design/LoudnessPainters.hpp"
#include "Brimtone/Design/WaveformPainter.hpp"

#include <QPointer>
#include <QWidget>

class QDateTime;
class QGraphicsOpacityEffect;
class QTimer;
class QVariantAnimation;

namespace brimtone {

class Player;
class SkeletonBlock;

class LoudnessRulerWidget : public QWidget {
    Q_OBJECT
public:
    // The scale's end labels stand this far beyond the ruler's ends: the
    // widget keeps that room at each side.
    inline static constexpr int labelOverhang = 15;

    explicit LoudnessRulerWidget(QWidget* parent = nullptr);
    // Another file's levels: the markers and the band move there with a
    // spring when both files have them, else they jump.
    void setReadings(const std::optional<RulerReadings>& readings);
    std::optional<RulerReadings> readings() const { return readings_; }
    std::optional<RulerReadings> shownReadings() const { return shown_; }
    RulerLayout layoutNow() const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* event) override;

private:
    std::optional<RulerReadings> readings_;
    std::optional<RulerReadings> shown_;
    QPointer<QVariantAnimation> motion_;
};

class ShortTermCurveWidget : public QWidget {
    Q_OBJECT
public:
    explicit ShortTermCurveWidget(QWidget* parent = nullptr);
    void setValues(std::vector<float> values, std::optional<double> integrated);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<float> values_;
    std::optional<double> integrated_;
};

class TimelineWidget : public QWidget {
    Q_OBJECT
public:
    enum class Kind { tempo, key };
    explicit TimelineWidget(Kind kind, QWidget* parent = nullptr);
    void setTempoSections(std::vector<TempoSection> sections, double duration);
    void setKeySections(std::vector<KeySection> sections, double duration);
    TimelineLayout layoutNow() const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* event) override;

private:
    Kind kind_;
    std::vector<TempoSection> tempo_;
    std::vector<KeySection> key_;
    double duration_ = 0;
};

class CamelotWheelWidget : public QWidget {
    Q_OBJECT
public:
    explicit CamelotWheelWidget(QWidget* parent = nullptr);
    void setSelected(const CamelotCode& code);
    CamelotCode selected() const { return selected_; }
    std::optional<CamelotCode> hovered() const { return hover_.code; }
    // The hover as drawn: a new one brightens, an old one dims, over 0.12 s.
    const WheelHover& hover() const { return hover_; }
    // As the pointer does: hover the sector under `point`, none outside.
    void hoverAt(const QPointF& point);
    bool isChangingKey() const { return changed_ < 1.0; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;
    bool event(QEvent* event) override;

private:
    inline static constexpr double selectionSpringResponse = 0.3;
    CamelotCode selected_;
    CamelotCode previous_;
    double changed_ = 1.0;  // how far the tint has moved from the previous code
    QPointer<QVariantAnimation> change_;
    WheelHover hover_{std::nullopt, 1.0, std::nullopt, 0.0};
    QPointer<QVariantAnimation> fade_;
};

// Lights the notes of the player's key cue while one sounds, at most 30
// times a second; idle otherwise.
class KeyKeyboardWidget : public QWidget {
    Q_OBJECT
public:
    KeyKeyboardWidget(Player* player, QWidget* parent = nullptr);
    void setKey(const MusicalKey& key);
    std::set<int> held() const;                     // at this moment
    std::set<int> held(const QDateTime& at) const;  // of the player's cue
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<Player> player_;
    MusicalKey key_;
    QTimer* frames_;
};

class VerdictWidget : public QWidget {
    Q_OBJECT
public:
    explicit VerdictWidget(QWidget* parent = nullptr);
    void setLook(const VerdictLook& look);
    QSize sizeHint() const override;
    const VerdictLook& look() const { return look_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    VerdictLook look_;
};

// A reading that is not there yet: the content stays in the layout (so the
// page keeps its shape) but is drawn fully transparent, and a shimmering
// block of the given width (or the content's) lies over it. The shimmer runs
// only while a block is visible and motion is allowed.
class Placeholder : public QWidget {
    Q_OBJECT
public:
    explicit Placeholder(QWidget* content, std::optional<double> blockWidth = std::nullopt, QWidget* parent = nullptr);
    // The block fades in and the content out (or back) with the readings'
    // spring while the placeholder is on screen; at once otherwise.
    void setActive(bool active);
    bool isActive() const { return active_; }
    // The content's opacity while the placeholder is not active (1 by default).
    void setRestingOpacity(double opacity);
    double contentOpacity() const;
    bool isFading() const;
    QWidget* content() const { return content_; }
    // Room the block leaves at its sides, for content that draws inside margins of its own.
    void setBlockMargins(const QMargins& margins);
    QRect blockRect() const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void showBlock(double opacity);
    QWidget* content_;
    SkeletonBlock* block_;
    QPointer<QGraphicsOpacityEffect> effect_;
    QPointer<QVariantAnimation> fade_;
    std::optional<double> blockWidth_;
    bool active_ = false;
    double shown_ = 0;  // the block's opacity
    double resting_ = 1;
    QMargins margins_;
};

namespace Shimmer {
// True while some skeleton block is visible and motion is allowed.
bool isRunning();
}  // namespace Shimmer

}  // namespace brimtone

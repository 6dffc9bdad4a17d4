#pragma once
// The three insight panels under the headline readings: key and tempo,
// loudness, delivery. Side by side from 720 pt wide, else one at a time
// behind a segmented control whose choice is kept under "detailInsight".

#include "Brimtone/Design/Popover.hpp"
#include "Brimtone/Views/Detail/DetailActions.hpp"
#include "BrimtoneCore/AnalysisResult.hpp"
#include "BrimtoneCore/DeliverySpec.hpp"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <array>

class QBoxLayout;
class QButtonGroup;
class QHBoxLayout;
class QSettings;
class QToolButton;
class QVBoxLayout;

namespace brimtone {

class CamelotBadgeLabel;
class CamelotWheelWidget;
class KeyKeyboardWidget;
class PanelFrame;
class Placeholder;
class Player;
class Popover;
class ReadingLabel;
class ShortTermCurveWidget;
class VerdictWidget;

enum class Insight { keyTempo, loudness, delivery };
QString rawValue(Insight insight);
// Any text that is not one of the three raw values reads as key and tempo.
Insight insightFromRaw(const QString& raw);
inline constexpr char detailInsightKey[] = "detailInsight";

// A caption title with an optional accessory at its trailing end; 20 pt high.
class PanelTitle : public QWidget {
    Q_OBJECT
public:
    explicit PanelTitle(const QString& title, QWidget* parent = nullptr);
    QHBoxLayout* accessoryLayout() const { return accessory_; }

private:
    QHBoxLayout* accessory_;
};

// A reading with how sure the analysis is of it.
class SureLine : public QWidget {
    Q_OBJECT
public:
    SureLine(const QString& subject, QWidget* value, QWidget* parent = nullptr);
    void setConfidence(const std::optional<Confidence>& confidence);
    QString word() const;
    QString countText() const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void fitCount();
    QString subject_;
    std::optional<Confidence> confidence_;
    QLabel* symbol_;
    QLabel* word_;
    QLabel* count_;
    QWidget* sure_;
};

// What a key means, its notes, how it sounds and what it mixes with: the
// content of the popover that the key-and-tempo panel opens.
class KeyGuide : public QWidget {
    Q_OBJECT
public:
    KeyGuide(Player* player, const KeyReading& reading, double tuningCents, std::optional<double> loudness,
             QWidget* parent = nullptr);
};

class KeyTempoInsight : public QWidget {
    Q_OBJECT
public:
    KeyTempoInsight(Player* player, QWidget* parent = nullptr);
    void setResult(const std::optional<AnalysisResult>& result);
    QString keyText() const;
    QString bpmText() const;
    QStringList mixesCodes() const;
    bool hasCloseSecond() const;
    bool hasKeyboard() const;
    bool hasWheel() const;
    QToolButton* guideButton() const { return guide_; }
    // Opens the key guide in a popover under the guide button; none without a key.
    KeyGuide* openGuide();
    bool showsGuide() const { return showsGuide_; }
    // Whether the mixes row stands its label above its badges (too narrow for one line).
    bool mixesStacked() const;
    Popover* guidePopover() const { return popover_; }
    void setRolls(bool rolls);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void fitMixes();
    QPointer<Player> player_;
    std::optional<AnalysisResult> result_;
    QToolButton* guide_;
    CamelotWheelWidget* wheel_;
    QWidget* faintCircle_;
    SureLine* keyLine_;
    SureLine* tempoLine_;
    QLabel* keyName_;
    CamelotBadgeLabel* keyBadge_;
    QLabel* noKey_;
    ReadingLabel* bpm_;
    QLabel* noTempo_;
    Placeholder* lines_;
    Placeholder* keyboardRow_;
    KeyKeyboardWidget* keyboard_;
    QLabel* notes_;
    QWidget* closeSecond_;
    QLabel* closeSecondName_;
    CamelotBadgeLabel* closeSecondBadge_;
    Placeholder* mixes_;
    QHBoxLayout* mixesBadges_;
    QStringList mixesCodes_;
    QBoxLayout* mixesLayout_;
    QLabel* mixesLabel_;
    QPointer<Popover> popover_;
    bool showsGuide_ = false;
};

class LoudnessInsight : public QWidget {
    Q_OBJECT
public:
    explicit LoudnessInsight(QWidget* parent = nullptr);
    void setResult(const std::optional<AnalysisResult>& result);
    QStringList readings() const;        // the four values, in order
    QStringList streamingTexts() const;  // "Spotify −0.3 dB", …
    bool showsCurve() const;

private:
    std::vector<QLabel*> values_;
    Placeholder* readingsBlock_;
    ShortTermCurveWidget* curve_;
    QWidget* emptyCurve_;
    Placeholder* grid_;
    std::vector<std::pair<QLabel*, QLabel*>> cells_;
};

class DeliveryInsight : public QWidget {
    Q_OBJECT
public:
    DeliveryInsight(const DetailActions& actions, QWidget* parent = nullptr);
    void setResult(const std::optional<AnalysisResult>& result);
    // Re-reads the stored delivery specification and checks the shown result against it.
    void refresh();
    const std::vector<DeliveryCheck>& checks() const { return checks_; }
    VerdictWidget* verdict() const { return verdict_; }
    QString specLinkText() const;
    int skeletonRows() const;
    bool showsSpecPrefix() const { return prefix_->isVisibleTo(this); }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void fitSpecLine();
    QSettings& settingsStore() const;
    DetailActions actions_;
    std::optional<AnalysisResult> result_;
    std::vector<DeliveryCheck> checks_;
    VerdictWidget* verdict_;
    QVBoxLayout* lines_;
    QLabel* prefix_;
    QLabel* link_;
};

class InsightPanels : public QWidget {
    Q_OBJECT
public:
    InsightPanels(Player* player, const DetailActions& actions, QWidget* parent = nullptr);
    void setResult(const std::optional<AnalysisResult>& result);
    bool sideBySide() const { return sideBySide_; }
    Insight shown() const;
    void choose(Insight insight);  // as the segmented control does
    KeyTempoInsight* keyTempo() const { return keyTempo_; }
    LoudnessInsight* loudness() const { return loudness_; }
    DeliveryInsight* delivery() const { return delivery_; }
    void setRolls(bool rolls) { keyTempo_->setRolls(rolls); }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void arrange(bool sideBySide);
    QSettings& settings() const;
    DetailActions actions_;
    bool sideBySide_ = true;
    bool arranged_ = false;
    KeyTempoInsight* keyTempo_;
    LoudnessInsight* loudness_;
    DeliveryInsight* delivery_;
    std::array<PanelFrame*, 3> wide_;
    PanelFrame* narrow_;
    QWidget* segments_;
    QButtonGroup* segmentGroup_;
    QVBoxLayout* narrowContent_;
};

}  // namespace brimtone

#pragma once
// The band of headline readings: Key, Tempo, Loudness, True peak and Length,
// one row from 660 pt wide, else Key, Tempo and Length above Loudness and
// True peak; the loudness ruler under them. While the file is analysed every
// reading keeps its place under a skeleton block.

#include "BrimtoneCore/AnalysisResult.hpp"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QGridLayout;
class QLabel;

namespace brimtone {

class CamelotBadgeLabel;
class LoudnessRulerWidget;
class PillLabel;
class Placeholder;
class Player;
class Track;

// A one-line text that shrinks down to a share of its size before it is cut.
class FitLabel : public QWidget {
    Q_OBJECT
public:
    FitLabel(const QFont& font, double minimumScale, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void setColor(const QColor& color);
    QColor color() const { return color_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont font_;
    double minimumScale_;
    QString text_;
    QColor color_;
};

// Half, 1× or Double: how the track's tempo is counted.
class TempoFactorPicker : public QWidget {
    Q_OBJECT
public:
    TempoFactorPicker(Player* player, QWidget* parent = nullptr);
    void setTrack(Track* track);
    QAbstractButton* chip(double factor) const;
    void choose(double factor);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    QPointer<Player> player_;
    QPointer<Track> track_;
    std::vector<std::pair<double, QAbstractButton*>> chips_;
};

class HeadlineReadings : public QWidget {
    Q_OBJECT
public:
    HeadlineReadings(Player* player, QWidget* parent = nullptr);
    void setTrack(Track* track, const std::optional<AnalysisResult>& result);
    bool oneRow() const { return oneRow_; }
    bool isAnalysing() const { return !result_; }

    // The texts shown, for tests and the accessibility tree.
    QString keyValue() const;
    QString confidenceWord() const;
    QString keyHelp() const;
    QString tempoValue() const;
    QString loudnessValue() const;
    QString rangeText() const;
    QString peakValue() const;
    QColor peakColor() const;
    QString peakHelp() const;
    QString pillText() const;  // empty without a pill
    QString plrText() const;
    QString lengthValue() const;
    QString tuningText() const;
    QString keySubText() const;    // "No tonal centre" or empty
    QString tempoSubText() const;  // "No steady pulse" or empty (the picker shows)
    std::vector<Placeholder*> placeholders() const { return placeholders_; }
    LoudnessRulerWidget* ruler() const { return ruler_; }
    TempoFactorPicker* picker() const { return picker_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    struct Tile {
        QWidget* root = nullptr;
        FitLabel* value = nullptr;
        QLabel* unit = nullptr;
        QWidget* sub = nullptr;
    };
    Tile makeTile(const QString& title, QWidget* valueBox, QWidget* subBox);
    Placeholder* placeholder(QWidget* content, std::optional<double> width);
    void arrange(bool oneRow);

    QPointer<Track> track_;
    std::optional<AnalysisResult> result_;
    bool oneRow_ = true;
    bool arranged_ = false;
    QGridLayout* grid_;
    std::vector<Placeholder*> placeholders_;
    std::vector<QWidget*> dividers_;
    QWidget* rowDivider_;

    Tile key_, tempo_, loudness_, peak_, length_;
    CamelotBadgeLabel* badge_;
    QLabel* confidence_;
    QWidget* keySubRow_;
    QLabel* keySubText_;
    TempoFactorPicker* picker_;
    QLabel* tempoSubText_;
    QLabel* range_;
    PillLabel* pill_ = nullptr;
    QWidget* peakSubRow_;
    QLabel* plr_;
    QLabel* tuning_;
    LoudnessRulerWidget* ruler_;
    Placeholder* rulerPlaceholder_;
};

}  // namespace brimtone

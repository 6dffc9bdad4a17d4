#pragma once
// The band of headline readings: Key, Tempo, Loudness, True peak and Length,
// one row from 660 pt wide, else Key, Tempo and Length above Loudness and
// True peak; the loudness ruler under them. While the file is analysed every
// reading keeps its place under a skeleton block.

#include "BrimtoneCore/AnalysisResult.hpp"

#include <QAbstractButton>

#include <QPointer>
#include <QWidget>

#include <array>

class QGridLayout;
class QLabel;

namespace brimtone {

class CamelotBadgeLabel;
class LoudnessRulerWidget;
class PillLabel;
class Placeholder;
class Player;
class ReadingLabel;
class Track;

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
    // Whether the numbers roll to their new values (the page decides).
    void setRolls(bool rolls);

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
    // The five values: Key, Tempo, Loudness, True peak, Length.
    std::array<ReadingLabel*, 5> values() const {
        return {key_.value, tempo_.value, loudness_.value, peak_.value, length_.value};
    }
    ReadingLabel* tuningLabel() const { return tuning_; }
    LoudnessRulerWidget* ruler() const { return ruler_; }
    TempoFactorPicker* picker() const { return picker_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    struct Tile {
        QWidget* root = nullptr;
        ReadingLabel* value = nullptr;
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
    ReadingLabel* tuning_;
    LoudnessRulerWidget* ruler_;
    Placeholder* rulerPlaceholder_;
};

}  // namespace brimtone

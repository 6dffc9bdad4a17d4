#pragma once
// The detail page of one listed file: the header with the file's name, its
// metadata and the copy and reveal buttons; the player panel with the
// audition row and, by the file's state, the ear checks, the failure panel or
// the missing panel; and while the file is done, queued or analysed the
// headline readings and the insight panels.
//
// The main window builds one page and hands it the selected track; when the
// selection moves the same page is handed the other track, so the page
// keeps its identity. It follows the track's state, tempo factor and name.

#include "Brimtone/Views/Detail/DetailActions.hpp"

#include <QPointer>
#include <QScrollArea>
#include <QUuid>

class QLabel;
class QVBoxLayout;

namespace brimtone {

class EarChecks;
class FailurePanel;
class HeadlineReadings;
class InsightPanels;
class MissingPanel;
class PanelFrame;
class Player;
class PlayerRow;
class RoundIconButton;
class Track;

class DetailHeader : public QWidget {
    Q_OBJECT
public:
    DetailHeader(const DetailActions& actions, QWidget* parent = nullptr);
    void setTrack(Track* track);
    QString title() const;
    QString metadata() const;
    QLabel* metadataLabel() const { return metadata_; }
    RoundIconButton* copyButton() const { return copy_; }
    RoundIconButton* revealButton() const { return reveal_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void elide();
    DetailActions actions_;
    QPointer<Track> track_;
    QString fullTitle_;
    QString fullMetadata_;
    QLabel* title_;
    QLabel* metadata_;
    RoundIconButton* copy_;
    RoundIconButton* reveal_;
};

class DetailPage : public QScrollArea {
    Q_OBJECT
public:
    inline static constexpr int maximumPageWidth = 1040;

    DetailPage(Player& player, DetailActions actions, QWidget* parent = nullptr);
    ~DetailPage() override;

    // The file shown; none shows an empty page. The page does not own it.
    void setTrack(Track* track);
    Track* track() const { return track_; }

    // The blocks as they stand, for the window's tests and the benchmarks.
    DetailHeader* header() const { return header_; }
    PlayerRow* playerRow() const { return playerRow_; }
    EarChecks* earChecks() const { return earChecks_; }
    FailurePanel* failurePanel() const { return failure_; }
    MissingPanel* missingPanel() const { return missing_; }
    HeadlineReadings* headline() const { return headline_; }
    InsightPanels* insights() const { return insights_; }
    QWidget* column() const { return column_; }

    // Whether the numbers on the page roll to new values: from the update
    // after the page first showed this file on, unless motion is reduced.
    // Another file's numbers cross-fade in.
    bool rollsReadings() const { return rolls_; }

    // The Copy key: puts the reading selected on the page on the clipboard.
    // False when no reading is selected, so the key goes on as before.
    bool copySelectedReading() const;
    // Whether the page shows a file with a reading selected.
    bool hasSelectedReading() const;

    // The home folder the missing panel abbreviates to "~"; the user's own by default.
    void setHomeFolder(const QString& home) { home_ = home; }

signals:
    // A reading's selection began, changed or ended.
    void readingSelectionChanged();

private:
    void refresh();
    void rebuildStatePanel();
    void updateRolls();

    QPointer<Player> player_;
    DetailActions actions_;
    QPointer<Track> track_;
    QList<QMetaObject::Connection> trackConnections_;
    QString home_;
    enum class Shape { none, readings, failed, missing };
    Shape shape_ = Shape::none;
    QUuid shownID_;  // the file the page has already shown; null for none
    bool rolls_ = false;

    QWidget* column_;
    QVBoxLayout* columnLayout_;
    DetailHeader* header_;
    PanelFrame* playerPanel_;
    PlayerRow* playerRow_;
    QWidget* earChecksBox_;
    EarChecks* earChecks_;
    QWidget* divider_;
    FailurePanel* failure_ = nullptr;
    MissingPanel* missing_ = nullptr;
    PanelFrame* headlinePanel_;
    HeadlineReadings* headline_;
    InsightPanels* insights_;
};

}  // namespace brimtone

#pragma once
// What the detail page shows in place of readings: why a file could not be
// analysed, with the ways out, or where a missing file was.

#include "Brimtone/Model/Failure.hpp"
#include "Brimtone/Views/Detail/DetailActions.hpp"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace brimtone {

class FailurePanel : public QWidget {
    Q_OBJECT
public:
    FailurePanel(Track& track, const Failure& failure, const DetailActions& actions, QWidget* parent = nullptr);
    QLabel* reason() const { return reason_; }
    QLabel* detail() const { return detail_; }
    QPushButton* showButton() const { return show_; }
    QPushButton* againButton() const { return again_; }
    QLabel* reportLine() const { return report_; }  // null when not worth reporting
    QUrl reportLink() const;

private:
    QPointer<Track> track_;
    QLabel* reason_;
    QLabel* detail_;
    QPushButton* show_;
    QPushButton* again_;
    QLabel* report_ = nullptr;
    QString reasonText_;
};

class MissingPanel : public QWidget {
    Q_OBJECT
public:
    MissingPanel(Track& track, const DetailActions& actions, const QString& home, QWidget* parent = nullptr);
    QLabel* text() const { return text_; }
    QPushButton* locateButton() const { return locate_; }
    QPushButton* removeButton() const { return remove_; }

private:
    QPointer<Track> track_;
    QLabel* text_;
    QPushButton* locate_;
    QPushButton* remove_;
};

}  // namespace brimtone

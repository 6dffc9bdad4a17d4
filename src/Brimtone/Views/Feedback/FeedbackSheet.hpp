#pragma once
// The sheet in which the user sends feedback of one of three kinds: a wrong
// reading of one analysed file, a problem (optionally with a crash report and
// the files that failed) or an idea. It previews exactly what is sent, sends
// through its model and then thanks the user. Every control writes the model.

#include "Brimtone/Diagnostics/FeedbackSheetModel.hpp"

#include <QDialog>

#include <array>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QWidget;

namespace brimtone {

class FeedbackSheet : public QDialog {
    Q_OBJECT

public:
    // The sheet shows `model`, which it does not own.
    explicit FeedbackSheet(FeedbackSheetModel& model, QWidget* parent = nullptr);

    // The 24 keys in Camelot order: 1A, 1B, 2A, ... 12B.
    static const std::array<MusicalKey, 24>& keysAroundTheWheel();

private:
    QWidget* makeForm();
    QWidget* makeReadingFields();
    QWidget* makeProblemFields();
    QPlainTextEdit* makeMessageBox(const QString& placeholder, int minimumHeight);
    QCheckBox* makeToggle(const char* name, const QString& title, bool FeedbackForm::*field);
    QWidget* subtitled(QCheckBox* toggle, QLabel* subtitle);
    void refresh();

    FeedbackSheetModel& model_;
    QLabel* title_ = nullptr;
    QStackedWidget* pages_ = nullptr;  // the form, or the thanks
    QButtonGroup* kinds_ = nullptr;
    QStackedWidget* kindFields_ = nullptr;
    QStackedWidget* readingPages_ = nullptr;  // the reading form, or the ask to select a file
    QLabel* fileName_ = nullptr;
    QLabel* metadata_ = nullptr;
    QLabel* foundKey_ = nullptr;
    QLabel* foundTempo_ = nullptr;
    QComboBox* rightKey_ = nullptr;
    QLineEdit* rightTempo_ = nullptr;
    QLabel* tempoHint_ = nullptr;
    QComboBox* source_ = nullptr;
    std::array<QPlainTextEdit*, 3> messageBoxes_{};  // reading, problem, idea: one shared text
    QCheckBox* attachCrash_ = nullptr;
    QLabel* crashSubtitle_ = nullptr;
    QWidget* crashRow_ = nullptr;
    QCheckBox* includeUnreadable_ = nullptr;
    QWidget* unreadableRow_ = nullptr;
    QLineEdit* email_ = nullptr;
    QCheckBox* includeDetails_ = nullptr;
    QToolButton* whatsSentToggle_ = nullptr;
    QPlainTextEdit* whatsSent_ = nullptr;
    QWidget* problemRow_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* send_ = nullptr;
    QLabel* thanks_ = nullptr;
    QPushButton* done_ = nullptr;
    bool refreshing_ = false;
};

}  // namespace brimtone

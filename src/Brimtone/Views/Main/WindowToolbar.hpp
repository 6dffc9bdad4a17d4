#pragma once
// The main window's toolbar: the View picker between one file and the whole
// list, then Add Files, Tag Filenames and the Export menu, the search field,
// and Send Feedback. Every button only raises a flag or calls an operation of
// the root model; the window answers those like the menu commands. Buttons
// that do not fit a narrow window are entries of the overflow menu.

#include <QToolBar>

class QAction;
class QButtonGroup;
class QMenu;
class QToolButton;

namespace brimtone {

class AppModel;

class WindowToolbar : public QToolBar {
    Q_OBJECT
public:
    // `search` is the window's search field, placed before Send Feedback.
    WindowToolbar(AppModel& model, QWidget* search, QWidget* parent = nullptr);

    QToolButton* detailButton() const { return detail_; }
    QToolButton* tableButton() const { return table_; }
    QToolButton* addFilesButton() const { return addFiles_; }
    QToolButton* tagButton() const { return tag_; }
    QToolButton* exportButton() const { return export_; }
    QToolButton* feedbackButton() const { return feedback_; }

private:
    void refresh();

    AppModel& model_;
    QButtonGroup* modes_;
    QToolButton* detail_;
    QToolButton* table_;
    QToolButton* addFiles_;
    QToolButton* tag_;
    QToolButton* export_;
    QToolButton* feedback_;
    QAction* tagItem_ = nullptr;  // the toolbar's items for Tag Filenames and Export
    QAction* exportItem_ = nullptr;
};

}  // namespace brimtone

#pragma once
// The sheet that writes key and tempo readings into file names: which
// readings and where, a live preview of every new name, and the renames
// applied through the library as one undoable step "Tag Filenames" (no redo).
// A run with failures keeps the sheet open and says how it went; a run
// without closes it.

#include "Brimtone/Views/Rename/TagFilenames.hpp"

#include <QDialog>
#include <QPointer>

#include <optional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QUndoStack;

namespace brimtone {

class TagFilenamesSheet : public QDialog {
    Q_OBJECT
public:
    // `undoStack` may be none: the renames then cannot be undone.
    TagFilenamesSheet(Library& library, QUndoStack* undoStack, QWidget* parent = nullptr);

    const std::vector<RenamePlan>& plans() const { return plans_; }
    const std::optional<QString>& outcome() const { return outcome_; }
    QPushButton* renameButton() const { return rename_; }
    QListWidget* preview() const { return preview_; }
    QLabel* status() const { return status_; }

    // The rename button's action, on the plans on show.
    void apply();

private:
    void choose(const TagChoices& choices);
    void refresh();

    Library& library_;
    QPointer<QUndoStack> undoStack_;
    TagChoices choices_;
    std::vector<RenamePlan> plans_;
    std::optional<QString> outcome_;
    QLabel* header_;
    QCheckBox* camelot_;
    QCheckBox* key_;
    QCheckBox* bpm_;
    QAbstractButton* after_;
    QAbstractButton* before_;
    QCheckBox* decimals_;
    QListWidget* preview_;
    QLabel* statusIcon_;
    QLabel* status_;
    QPushButton* rename_;
};

}  // namespace brimtone

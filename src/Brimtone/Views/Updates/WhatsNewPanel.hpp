#pragma once
// The what's-new panel: the notes of one version as a list of changes in a
// modal card over the main window, ending with the buttons that fit the
// moment (after an update, an update available, an update ready). The
// overlay shows it exactly while the engine holds a WhatsNew record; every
// way out clears the record.

#include "Brimtone/Design/Motion.hpp"
#include "Brimtone/Updates/WhatsNew.hpp"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;

namespace brimtone {

class RestartList;
class Updater;

class WhatsNewPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 480;
    static constexpr double cornerRadius = 28.0;
    // The most change rows laid out; a line under them counts the rest.
    static constexpr int rowLimit = 100;

    WhatsNewPanel(WhatsNew record, Updater& updater, RestartList& files, QWidget* parent = nullptr);

    const WhatsNew& record() const { return record_; }
    QPushButton* primaryButton() const { return primary_; }
    QPushButton* laterButton() const { return later_; }  // none after an update
    QLabel* restartNoteLabel() const { return note_; }   // only while ready
    QScrollArea* changesArea() const { return scroll_; }
    // The height the change list needs without scrolling.
    int changesHeight() const;
    // Limits the change list to `height`; it scrolls when it needs more.
    void setChangesRoom(int height);
    // The panel's height outside the change list.
    int chromeHeight() const;

    // The sentence under "Restart to Update".
    static QString restartNote(bool hasFiles, bool analyzing);
    // The line under the rows: "and N more".
    static QString moreText(int hidden);

    void activatePrimary();
    void dismiss();  // Escape: "Later", or the hidden "Close" after an update

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Tab and Shift+Tab go round the panel's own controls only.
    bool focusNextPrevChild(bool next) override;

private:
    void refreshPrimary();
    void refreshNote();

    WhatsNew record_;
    Updater& updater_;
    RestartList& files_;
    QPushButton* primary_ = nullptr;
    QPushButton* later_ = nullptr;
    QLabel* note_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* changes_ = nullptr;
    QLabel* more_ = nullptr;
};

// Lays a dimmed backdrop and the panel over its parent's whole area while
// the engine holds notes to show. The backdrop takes every click and does
// nothing with it.
class WhatsNewOverlay final : public QWidget {
    Q_OBJECT
public:
    WhatsNewOverlay(Updater& updater, RestartList& files, QWidget* parent);
    ~WhatsNewOverlay() override;
    WhatsNewPanel* panel() const { return panel_; }

    static constexpr int margin = 24;
    // The backdrop fades and the panel grows in from 0.9 of its size, 14 pt
    // lower, and shrinks away to 0.96 while it fades out.
    static constexpr Spring presenceSpring{0.45, 0.82};

signals:
    // The panel closed holding the keys, and the control that held them
    // before it opened is gone: the window says where they go.
    void focusReleased();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void follow();
    // Brings focus that reached the window behind back into the panel.
    void holdFocus(QWidget* now);
    void place();
    void enter();
    void leave(WhatsNewPanel* panel);
    // Hands the keys of a leaving panel back to the window behind.
    void returnFocus(WhatsNewPanel* panel);

    Updater& updater_;
    RestartList& files_;
    WhatsNewPanel* panel_ = nullptr;
    double backdrop_ = 0;  // the backdrop's share of its full dimming
    QPointer<QVariantAnimation> presence_;
    QMetaObject::Connection focusWatch_;
    QPointer<QWidget> focusBefore_;  // what held the keys when the panel opened
};

}  // namespace brimtone

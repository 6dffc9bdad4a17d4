#pragma once
// The main window's frame: title, size, the menu bar from the command table,
// the undo stack, and the window's content (the list beside the detail). Closing it
// quits the application, whatever utility window is still open.

#include <QMainWindow>

#include <memory>

class QUndoStack;

namespace brimtone {

class AppModel;
class CommandMenus;
class MainContent;
class Scheduler;
class TagFilenamesSheet;

class ShellWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ShellWindow(AppModel& model, QWidget* parent = nullptr);
    ~ShellWindow() override;

    // The size it opens at on a screen whose free area is `available`: the
    // default where that area holds it, else the area, never under the
    // smallest size the window takes.
    static QSize firstSize(const QSize& available);
    // Where its client area opens on a screen whose free area is
    // `available`, the window system adding `frame` around it: the first
    // size for the room the frame leaves, centred on the area with its frame
    // on it; on an area smaller than the smallest size, the frame's top left
    // corner at the area's, so the title bar stays in reach.
    static QRect firstGeometry(const QRect& available, const QMargins& frame);

    QUndoStack* undoStack() const { return undoStack_; }
    void setMenus(CommandMenus* menus) { menus_ = menus; }
    CommandMenus* menus() const { return menus_; }
    MainContent* content() const { return content_; }
    // The tag-filenames sheet while it is up.
    TagFilenamesSheet* tagSheet() const { return tagSheet_; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showTagSheet();
    void placeOnScreen(const QMargins& frame);

    AppModel& model_;
    QUndoStack* undoStack_;
    CommandMenus* menus_ = nullptr;
    std::unique_ptr<Scheduler> scheduler_;
    MainContent* content_ = nullptr;
    TagFilenamesSheet* tagSheet_ = nullptr;
    QMargins placedFrame_;  // the frame its first place was worked out for
    bool placedOnFirstShow_ = false;
};

}  // namespace brimtone

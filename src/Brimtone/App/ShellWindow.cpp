#include "Brimtone/App/ShellWindow.hpp"

#include "Brimtone/Design/WindowFit.hpp"
#include "Brimtone/Model/AppModel.hpp"
#include "Brimtone/Views/Main/MainContent.hpp"
#include "Brimtone/Views/Rename/TagFilenamesSheet.hpp"

#include <QCloseEvent>
#include <QScreen>
#include <QUndoStack>
#include <QWindow>

namespace brimtone {

namespace {
constexpr QSize defaultSize{1020, 720};
constexpr QSize smallestSize{760, 600};
// The frame a window system draws is known only once the window is mapped;
// before, a title bar of a common height and thin borders stand in for it.
constexpr QMargins estimatedFramePixels{2, 32, 2, 2};
}  // namespace

ShellWindow::ShellWindow(AppModel& model, QWidget* parent)
    : QMainWindow(parent),
      model_(model),
      undoStack_(new QUndoStack(this)),
      scheduler_(std::make_unique<TimerScheduler>()) {
    setObjectName(QStringLiteral("library"));
    setWindowTitle(QStringLiteral("Brimtone"));
    placeOnScreen(estimatedFramePixels);
    setMinimumSize(smallestSize);
    model_.setUndoStack(undoStack_);

    content_ = new MainContent(model, *scheduler_, MainContent::Choosers::standard());
    setCentralWidget(content_);
    connect(&model_, &AppModel::isTaggingChanged, this, &ShellWindow::showTagSheet);
}

QSize ShellWindow::firstSize(const QSize& available) {
    return defaultSize.boundedTo(available).expandedTo(smallestSize);
}

QRect ShellWindow::firstGeometry(const QRect& available, const QMargins& frame) {
    QRect outer(QPoint(), firstSize(available.marginsRemoved(frame).size()).grownBy(frame));
    outer.moveCenter(available.center());
    outer.moveTopLeft(framePlacedOn(outer, available));
    return outer.marginsRemoved(frame);
}

void ShellWindow::placeOnScreen(const QMargins& frame) {
    placedFrame_ = frame;
    const QScreen* screen = this->screen();
    if (!screen) {
        resize(defaultSize);
        return;
    }
    const QRect placed = firstGeometry(screen->availableGeometry(), frame);
    resize(placed.size());
    move(placed.topLeft() - QPoint(frame.left(), frame.top()));  // a window's position is its frame's
}

void ShellWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!placedOnFirstShow_ && windowHandle()) windowHandle()->installEventFilter(this);
}

bool ShellWindow::eventFilter(QObject* watched, QEvent* event) {
    // Once mapped, the window has the frame its window system drew: placed
    // for another, it is placed again for this one before the user can have
    // moved it.
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed() &&
        !placedOnFirstShow_) {
        placedOnFirstShow_ = true;
        windowHandle()->removeEventFilter(this);
        const QMargins frame = windowHandle()->frameMargins();
        if (frame != placedFrame_ && !isMaximized() && !isFullScreen()) placeOnScreen(frame);
    }
    return QMainWindow::eventFilter(watched, event);
}

// Up while the model's flag is set; closing it clears the flag.
void ShellWindow::showTagSheet() {
    if (!model_.isTagging() || tagSheet_) return;
    tagSheet_ = new TagFilenamesSheet(model_.library(), undoStack_, this);
    tagSheet_->setAttribute(Qt::WA_DeleteOnClose);
    tagSheet_->setWindowModality(Qt::WindowModal);
    connect(tagSheet_, &QDialog::finished, this, [this] {
        tagSheet_ = nullptr;
        model_.setTagging(false);
    });
    tagSheet_->open();
}

ShellWindow::~ShellWindow() {
    if (model_.undoStack() == undoStack_) model_.setUndoStack(nullptr);
}

void ShellWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) emit closed();
}

}  // namespace brimtone

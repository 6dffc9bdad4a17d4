#include "Brimtone/App/ShellWindow.hpp"

#include "Brimtone/Model/AppModel.hpp"
#include "Brimtone/Views/Main/MainContent.hpp"
#include "Brimtone/Views/Rename/TagFilenamesSheet.hpp"

#include <QCloseEvent>
#include <QScreen>
#include <QUndoStack>

namespace brimtone {

namespace {
constexpr QSize defaultSize{1020, 720};
constexpr QSize smallestSize{760, 600};
}  // namespace

ShellWindow::ShellWindow(AppModel& model, QWidget* parent)
    : QMainWindow(parent),
      model_(model),
      undoStack_(new QUndoStack(this)),
      scheduler_(std::make_unique<TimerScheduler>()) {
    setObjectName(QStringLiteral("library"));
    setWindowTitle(QStringLiteral("Brimtone"));
    const QScreen* screen = this->screen();
    resize(firstSize(screen ? screen->availableGeometry().size() : defaultSize));
    setMinimumSize(smallestSize);
    model_.setUndoStack(undoStack_);

    content_ = new MainContent(model, *scheduler_, MainContent::Choosers::standard());
    setCentralWidget(content_);
    connect(&model_, &AppModel::isTaggingChanged, this, &ShellWindow::showTagSheet);
}

QSize ShellWindow::firstSize(const QSize& available) {
    return defaultSize.boundedTo(available).expandedTo(smallestSize);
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

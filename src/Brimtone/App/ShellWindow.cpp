#include "Brimtone/App/ShellWindow.hpp"

#include "Brimtone/Design/Symbols.hpp"
#include "Brimtone/Design/Theme.hpp"
#include "Brimtone/Model/AppModel.hpp"

#include <QCloseEvent>
#include <QLabel>
#include <QListView>
#include <QSplitter>
#include <QStringListModel>
#include <QUndoStack>
#include <QVBoxLayout>

namespace brimtone {

namespace {
constexpr QSize defaultSize{1020, 720};
constexpr QSize smallestSize{760, 600};
constexpr int sidebarWidth = 236;

QWidget* emptyDetail()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* symbol = new QLabel;
    symbol->setPixmap(Symbols::pixmap(QStringLiteral("waveform"), 48, Theme::secondary(), page->devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    auto* hint = new QLabel(QStringLiteral("Drop audio files here"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setFont(Theme::font(15, QFont::DemiBold));
    layout->addWidget(symbol);
    layout->addWidget(hint);
    layout->addStretch();
    return page;
}
}  // namespace

ShellWindow::ShellWindow(AppModel& model, QWidget* parent)
    : QMainWindow(parent), model_(model), undoStack_(new QUndoStack(this))
{
    setObjectName(QStringLiteral("library"));
    setWindowTitle(QStringLiteral("Brimtone"));
    resize(defaultSize);
    setMinimumSize(smallestSize);
    model_.setUndoStack(undoStack_);

    auto* split = new QSplitter(Qt::Horizontal);
    // Until the sidebar proper exists, the list shows each file's name.
    auto* names = new QStringListModel(this);
    auto showNames = [&model, names] {
        QStringList list;
        for (const auto& track : model.library().tracks())
            list << QString::fromStdString(track->url().filename().string());
        names->setStringList(list);
    };
    connect(&model.library(), &Library::tracksChanged, this, showNames);
    showNames();
    auto* list = new QListView;
    list->setModel(names);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setObjectName(QStringLiteral("sidebar"));
    list->setFrameShape(QFrame::NoFrame);
    list->setMinimumWidth(200);
    list->setMaximumWidth(320);
    split->addWidget(list);
    split->addWidget(emptyDetail());
    split->setStretchFactor(1, 1);
    split->setSizes({sidebarWidth, defaultSize.width() - sidebarWidth});
    setCentralWidget(split);
}

ShellWindow::~ShellWindow()
{
    if (model_.undoStack() == undoStack_)
        model_.setUndoStack(nullptr);
}

void ShellWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

}  // namespace brimtone

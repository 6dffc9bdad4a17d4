#include "Brimtone/App/WindowRegistry.hpp"

#include "Brimtone/Commands/CommandTable.hpp"
#include "Brimtone/Design/Surfaces.hpp"
#include "Brimtone/Design/WindowFit.hpp"
#include "Brimtone/Links.hpp"
#include "Brimtone/Views/Settings/SettingsWindow.hpp"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace brimtone {

namespace {
QWidget* plainAbout() {
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("About Brimtone"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(32, 28, 32, 28);
    auto* name = new QLabel(QStringLiteral("Brimtone"));
    name->setFont(QFont(name->font().family(), 18, QFont::Bold));
    auto* version = new QLabel(Links::versionLine());
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* site = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(Links::website().toString()));
    site->setOpenExternalLinks(true);
    for (QLabel* label : {name, version, site}) {
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    return window;
}

QWidget* plainShortcuts() {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(24, 20, 24, 20);
    std::optional<CommandMenu> current;
    QFormLayout* form = nullptr;
    for (const Command& c : commandTable()) {
        if (c.keys.isEmpty()) continue;
        if (c.menu != current) {
            current = c.menu;
            layout->addWidget(new CaptionLabel(menuTitle(c.menu).remove(QLatin1Char('&'))));
            form = new QFormLayout;
            layout->addLayout(form);
        }
        form->addRow(c.title, new QLabel(shortcutText(c.id)));
    }
    return window;
}

// Laid out at its final size, then centred on the window in front (else on
// its screen) and kept on that screen's free area, all before it shows: a
// window that takes its size once shown grows in front of the user, its foot
// past the screen's edge.
void placeBeforeShowing(QWidget& window) {
    window.ensurePolished();
    if (QLayout* layout = window.layout()) layout->activate();
    if (window.hasHeightForWidth()) {
        // Its height for its width is also its least: the layout's own
        // minimum (each wrapped line at its narrowest hint) is shorter, and a
        // window system that maps a window at its minimum shows it growing.
        const int height = std::max(window.height(), window.heightForWidth(window.width()));
        window.setMinimumHeight(std::max(window.minimumHeight(), height));
        window.resize(window.width(), height);
    }
    const QWidget* front = QApplication::activeWindow();
    if (front == &window) front = nullptr;
    const QScreen* screen = front ? front->screen() : window.screen();
    if (!screen) return;
    // Its frame is not known before it shows; the one the window system
    // gives the window in front stands in for it.
    QMargins margins;
    if (front) {
        const QRect outer = front->frameGeometry(), inner = front->geometry();
        margins = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                           outer.bottom() - inner.bottom());
    }
    QRect frame(window.pos(), window.size().grownBy(margins));
    if (!window.testAttribute(Qt::WA_Moved))
        frame.moveCenter(front ? front->frameGeometry().center() : screen->availableGeometry().center());
    window.move(WindowRegistry::onScreen(frame, screen->availableGeometry()));
}

}  // namespace

QPoint WindowRegistry::onScreen(const QRect& frame, const QRect& available) { return framePlacedOn(frame, available); }

QString windowId(UtilityWindow window) {
    switch (window) {
    case UtilityWindow::about: return QStringLiteral("about");
    case UtilityWindow::shortcuts: return QStringLiteral("shortcuts");
    case UtilityWindow::settings: return QStringLiteral("settings");
    }
    return {};
}

WindowRegistry::WindowRegistry(QObject* parent) : QObject(parent) {
    factories_[UtilityWindow::about] = plainAbout;
    factories_[UtilityWindow::shortcuts] = plainShortcuts;
    factories_[UtilityWindow::settings] = [] { return new SettingsWindow({}); };
}

WindowRegistry::~WindowRegistry() {
    for (auto& [id, window] : windows_) delete window.data();
}

void WindowRegistry::setFactory(UtilityWindow window, Factory factory) { factories_[window] = std::move(factory); }

QWidget* WindowRegistry::open(UtilityWindow id) {
    QPointer<QWidget>& window = windows_[id];
    if (!window) {
        window = factories_[id]();
        window->setObjectName(windowId(id));
        if (id == UtilityWindow::about)  // About cannot be minimised
            window->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
        // Closed by the keys that close a desktop's small windows.
        for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
            auto* shortcut = new QShortcut(key, window);
            connect(shortcut, &QShortcut::activated, window, &QWidget::close);
        }
    }
    if (id == UtilityWindow::settings)
        if (auto* settings = qobject_cast<SettingsWindow*>(window.data())) settings->showStoredTab();
    if (!window->isVisible()) placeBeforeShowing(*window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QWidget* WindowRegistry::window(UtilityWindow id) const {
    const auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.data();
}

void WindowRegistry::closeAll() {
    for (auto& [id, window] : windows_)
        if (window) window->close();
}

}  // namespace brimtone

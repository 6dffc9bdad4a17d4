#include "Brimtone/Views/Settings/SettingsWindow.hpp"

#include "Brimtone/Views/Settings/ManagerPane.hpp"

#include <QScopedValueRollback>
#include <QTabWidget>
#include <QVBoxLayout>

namespace brimtone {

namespace {
constexpr int tabWidth = 540;
}  // namespace

SettingsWindow::SettingsWindow(PluginManager* plugins, QWidget* parent)
    : QWidget(parent, Qt::Window), tabs_(new QTabWidget)
{
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(tabs_);
    tabs_->setFixedWidth(tabWidth);
    for (SettingsTab tab : allSettingsTabs) {
        QWidget* content = tab == SettingsTab::manager && plugins ? new ManagerPane(*plugins) : new QWidget;
        tabs_->addTab(content, title(tab));
    }
    showStoredTab();
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (!syncing_ && index >= 0 && index < static_cast<int>(std::size(allSettingsTabs)))
            storeSettingsTab(allSettingsTabs[index]);
    });
}

void SettingsWindow::showStoredTab()
{
    const QScopedValueRollback guard(syncing_, true);
    tabs_->setCurrentIndex(static_cast<int>(storedSettingsTab()));
}

SettingsTab SettingsWindow::currentTab() const
{
    return allSettingsTabs[tabs_->currentIndex()];
}

}  // namespace brimtone

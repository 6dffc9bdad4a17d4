#include "Brimtone/App/BrimtoneCommands.hpp"

#include "Brimtone/App/ShellWindow.hpp"
#include "Brimtone/App/WindowRegistry.hpp"
#include "Brimtone/Commands/CommandMenus.hpp"
#include "Brimtone/Links.hpp"
#include "Brimtone/Model/AppModel.hpp"

#include <QDesktopServices>
#include <QMenuBar>

namespace brimtone {

BrimtoneCommands::BrimtoneCommands(AppModel& model, ShellWindow& window, WindowRegistry& windows, QObject* parent)
    : QObject(parent), model_(model), window_(window), windows_(windows)
{
    menus_ = new CommandMenus(
        window.menuBar(), [this](CommandId id) { perform(id); }, [this] { return snapshot(); }, window.undoStack());
    window.setMenus(menus_);
    watchModels();
}

CommandSnapshot BrimtoneCommands::snapshot() const
{
    CommandSnapshot s;
    s.tableMode = model_.mode() == ViewMode::table;
    return s;
}

void BrimtoneCommands::watchModels()
{
    connect(&model_, &AppModel::modeChanged, menus_, &CommandMenus::refresh);
}

void BrimtoneCommands::fillOutputMenu(QMenu*) {}

void BrimtoneCommands::perform(CommandId id)
{
    using enum CommandId;
    switch (id) {
    case addFiles: model_.setImporting(true); break;
    case addFolder: model_.setImportingFolder(true); break;
    case exportCSV: model_.setExporting(true); break;
    case tagFilenames: model_.setTagging(true); break;
    case quit: window_.close(); break;
    case find: model_.requestSearch(); break;
    case manager:
        storeSettingsTab(SettingsTab::manager);
        windows_.open(UtilityWindow::settings);
        break;
    case settings: windows_.open(UtilityWindow::settings); break;
    case detailMode: model_.setMode(ViewMode::detail); break;
    case tableMode: model_.setMode(ViewMode::table); break;
    case help: QDesktopServices::openUrl(Links::docs()); break;
    case keyboardShortcuts: windows_.open(UtilityWindow::shortcuts); break;
    case contactSupport:
        QDesktopServices::openUrl(Links::mail(QStringLiteral("Brimtone"), QStringLiteral("\n\n") + Links::versionLine()));
        break;
    case community: QDesktopServices::openUrl(Links::discord()); break;
    case about: windows_.open(UtilityWindow::about); break;
    default: break;
    }
    menus_->refresh();
}

}  // namespace brimtone

/*
 * Asks Qt whether the application state is the active one.
 */
#include "Brimtone/Platform/ApplicationState.hpp"

#include <QGuiApplication>

namespace brimtone {

bool GuiApplicationState::isActive() const { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

}  // namespace brimtone

/*
 * Puts text on the system clipboard in place of its contents; does nothing when Qt gives no
 * clipboard.
 */
#include "Brimtone/Platform/Clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace brimtone {

void SystemClipboard::setText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    clipboard->clear();
    clipboard->setText(text);
}

}  // namespace brimtone

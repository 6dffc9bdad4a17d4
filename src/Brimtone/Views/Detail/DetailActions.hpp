#pragma once
// What the detail page asks of the rest of the application. The main window
// fills these with the library's and the application model's operations;
// tests fill them with recorders. An empty action does nothing.

#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>

class QSettings;

namespace brimtone {

class Track;

struct DetailActions {
    std::function<void(const QUuid&)> copyReadings;    // "Copy Readings" for one track
    std::function<void(const QUuid&)> revealInFolder;  // "Show in Folder"
    std::function<void(const QUuid&)> analyseAgain;    // re-analyse, not answered from the cache
    std::function<void(Track&)> locate;                // ask where a missing file is now
    // Removes the track, undoable under the action name "Remove from List".
    std::function<void(const QUuid&, const QString& actionName)> remove;
    std::function<void()> openDeliverySettings;  // the settings window on its Delivery tab
    std::function<void(const QUrl&)> openUrl;    // default: the desktop's handler
    // The store of "detailInsight" and "deliverySpec"; default: the application's.
    QSettings* settings = nullptr;
};

}  // namespace brimtone

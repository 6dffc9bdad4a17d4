#pragma once
// The program's own parts around the root model: the one scheduler, the
// library with its desktop services, the update layer with its relauncher, the
// plug-in manager, the crash watch, the launcher entry, the desktop notifier
// and the file chooser. Tests build the model on fakes instead; the program,
// its benches and the test of these parts call this.

#include "Brimtone/Model/AppModel.hpp"

#include <QFileDialog>

#include <memory>

namespace brimtone {

AppModel::Parts standardParts();

// The panel that asks where a moved file is now: one existing file, audio
// and video files offered first.
std::unique_ptr<QFileDialog> locateDialog(const AppModel::LocateRequest& request, QWidget* parent);

}  // namespace brimtone

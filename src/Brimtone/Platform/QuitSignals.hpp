#pragma once
// SIGTERM, SIGINT and SIGHUP end the application the way closing its window
// does: the handler only writes to a pipe, and the event loop quits, so the
// list is saved on the way out as on any other quit. A SIGHUP ignored at
// launch (nohup) stays ignored.

namespace brimtone::QuitSignals {

// Installs the handlers; call once, after the QApplication exists.
void install();

}  // namespace brimtone::QuitSignals

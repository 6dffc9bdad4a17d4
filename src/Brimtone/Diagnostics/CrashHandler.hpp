#pragma once
// Writes a crash report when the process crashes (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT), in the two-part JSON form CrashReports reads, then lets
// the signal take its default action. Everything the handler needs is made
// when it is installed; inside the handler only async-signal-safe calls run.

#include <filesystem>
#include <string>

namespace brimtone::CrashHandler {

struct Settings {
    std::filesystem::path folder;  // created when missing
    std::string appName;
    std::string appVersion;
    std::string buildVersion;
    std::string bundleID;
};

// Installs the handler for the whole process. Call once, early, on the main
// thread (its alternate stack serves that thread; every other thread takes
// one of its own through SignalStack::ensureForThisThread). False when the
// folder cannot be made; the signals then keep their default action.
bool install(const Settings& settings);

// Reads the list of loaded images again when a library was loaded or
// unloaded since it was last read (the handler itself cannot ask the loader:
// that is not async-signal-safe). Call after start-up steps that load
// libraries, such as making the application object (its platform plug-in).
// Cheap when nothing changed; does nothing before install.
void refreshImages();

// Installs it with this build's name, version and the usual folder.
bool installForApplication();

}  // namespace brimtone::CrashHandler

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
// thread (its alternate stack serves that thread). False when the folder
// cannot be made; the signals then keep their default action.
bool install(const Settings& settings);

// Installs it with this build's name, version and the usual folder.
bool installForApplication();

}  // namespace brimtone::CrashHandler

#pragma once
// The application's settings as QSettings() keeps them, for every use in the
// program. Qt reads the settings files again whenever they changed on disk:
// each time a settings object is made, and each time one writes what was
// changed; it reads with a blocking open and no limit. So before each of
// those the files are guarded as SettingsFile::setAsideUnusable does, and a
// FIFO or a device swapped in while the program runs is set aside instead of
// stopping it for good. A check and Qt's open that follows are two steps,
// though: reading goes through one object made once, which opens no file.

#include <QSettings>

namespace brimtone {

namespace detail {
// Guards the files before the QSettings part of AppSettings is made.
struct SettingsGuard {
    SettingsGuard();
};
}  // namespace detail

class AppSettings : private detail::SettingsGuard, public QSettings {
public:
    AppSettings() = default;
    ~AppSettings() override;

    // The settings the program reads through, made (and the files read) at
    // the first call. Qt keeps one copy of a file's values for all settings
    // objects of the process, so every value written through any of them is
    // here at once, and reading one, as every painted row does, opens no
    // file. Written through an AppSettings of its own, which writes the file
    // as it ends. Main thread only.
    static const QSettings& shared();

protected:
    bool event(QEvent* event) override;
};

}  // namespace brimtone

#pragma once
// The application's settings as QSettings() keeps them, for every use in the
// program. Qt reads the settings files again whenever they changed on disk:
// each time a settings object is made, and each time one writes what was
// changed; it reads with a blocking open and no limit. So before each of
// those the files are guarded as SettingsFile::setAsideUnusable does, and a
// FIFO or a device swapped in while the program runs is set aside instead of
// stopping it for good.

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

protected:
    bool event(QEvent* event) override;
};

}  // namespace brimtone

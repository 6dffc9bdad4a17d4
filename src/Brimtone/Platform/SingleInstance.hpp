#pragma once
// One running Brimtone per user session. The first launch owns a name on
// the session bus and answers Open (local file URIs), OpenPaths (absolute
// paths as bytes, which every file name survives), AnalyseClipboard,
// Activate and ActivateAction (a command by name, for the desktop's media
// controls); a later launch hands its files or its request over and exits.
// Without a session bus every launch runs on its own, and so does a launch
// whose hand-over the name's holder does not answer in time.

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace brimtone {

namespace SingleInstanceNames {
// The application's identifier, as its desktop entry is named.
inline constexpr char service[] = "com.brimtone.Brimtone";
inline constexpr char path[] = "/com/brimtone/Brimtone";
inline constexpr char interface[] = "com.brimtone.Brimtone";
}  // namespace SingleInstanceNames

class SingleInstance : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.brimtone.Brimtone")

public:
    enum class Role { primary, secondary, alone };

    // Answers the clipboard request: the error text, or empty when files
    // were found and opened.
    using ClipboardHandler = std::function<QString()>;

    explicit SingleInstance(QDBusConnection bus, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the bus name. `secondary` when another instance already has it,
    // `alone` when there is no bus (or the name cannot be had).
    Role claim();
    // After an update the new program may start before the one it replaces
    // has let the name go: it waits for that process (`predecessor`) to end,
    // at most `bound`, so that it neither hands its launch to an instance on
    // its way out nor takes the name while that one still answers.
    Role claim(std::optional<qint64> predecessor, std::chrono::milliseconds bound = std::chrono::seconds(10));
    // Whether the process ended within `bound` (a process that is not there
    // has ended).
    static bool waitForExit(qint64 pid, std::chrono::milliseconds bound);
    Role role() const { return role_; }

    void setClipboardHandler(ClipboardHandler handler) { clipboard_ = std::move(handler); }
    // Runs a named command; false when there is none by that name or it
    // cannot run now.
    using ActionHandler = std::function<bool(const QString& name)>;
    void setActionHandler(ActionHandler handler) { actions_ = std::move(handler); }

    // From a secondary launch: ask the primary. Returns false with an error
    // text when the call fails (or the clipboard held no files); when the
    // primary did not answer in time the role becomes `alone`, and the text
    // says so.
    bool sendOpen(const QList<QUrl>& files, QString* error = nullptr);
    bool sendAnalyseClipboard(QString* error = nullptr);

public slots:
    Q_SCRIPTABLE void Open(const QStringList& uris);
    Q_SCRIPTABLE void OpenPaths(const QList<QByteArray>& paths);
    Q_SCRIPTABLE void AnalyseClipboard();
    Q_SCRIPTABLE void Activate();
    Q_SCRIPTABLE void ActivateAction(const QString& name);

signals:
    void openRequested(const QList<QUrl>& files);
    void activateRequested();

private:
    Role tryClaim();
    bool call(const QString& method, const QVariantList& arguments, QString* error, QString* errorName = nullptr);
    QDBusConnection bus_;
    Role role_ = Role::alone;
    ClipboardHandler clipboard_;
    ActionHandler actions_;
};

}  // namespace brimtone

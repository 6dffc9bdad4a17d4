#pragma once
// What the Manager pane shows of an item: its install status, computed from
// the files, the receipt and the offer, and its work phase.

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace brimtone {

namespace PluginStatus {
struct Installed {
    std::optional<QString> version;
    bool operator==(const Installed&) const = default;
};
struct UpdateAvailable {
    std::optional<QString> from;
    QString to;
    bool operator==(const UpdateAvailable&) const = default;
};
struct Unavailable {
    QString reason;
    bool operator==(const Unavailable&) const = default;
};
struct NotInstalled {
    bool operator==(const NotInstalled&) const = default;
};
}  // namespace PluginStatus

using PluginInstallStatus = std::variant<PluginStatus::Installed, PluginStatus::UpdateAvailable,
                                         PluginStatus::Unavailable, PluginStatus::NotInstalled>;

namespace PluginPhase {
struct Downloading {
    qint64 received = 0;
    qint64 total = 0;
    bool operator==(const Downloading&) const = default;
};
// A verified update staged until these host applications quit.
struct Waiting {
    QStringList hosts;
    bool operator==(const Waiting&) const = default;
};
struct Failed {
    QString message;
    bool operator==(const Failed&) const = default;
};
struct Idle {
    bool operator==(const Idle&) const = default;
};
struct Installing {
    bool operator==(const Installing&) const = default;
};
}  // namespace PluginPhase

using PluginWorkPhase = std::variant<PluginPhase::Idle, PluginPhase::Downloading, PluginPhase::Installing,
                                     PluginPhase::Waiting, PluginPhase::Failed>;

// The pipeline's own failure: a complete sentence for the user.
struct PluginProblem {
    QString message;
};

}  // namespace brimtone

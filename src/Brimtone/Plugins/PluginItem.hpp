#pragma once
// The maker's add-ons that the plug-in manager installs: a fixed catalogue.

#include "Brimtone/Plugins/SystemVersion.hpp"

#include <QString>
#include <QStringList>

#include <vector>

namespace brimtone {

struct PluginItem {
    // Where an installed file lives: plug-in bundles under the home folder,
    // data files under the user's data folder.
    enum class Root { home, data };

    struct Placement {
        QString archived;  // name at the top level of the unpacked download
        Root root = Root::home;
        QString destination;  // path of the installed file relative to its root

        bool operator==(const Placement&) const = default;
    };

    QString id;
    QString name;
    QString summary;
    QString howTo;
    QString symbol;                     // icon name
    std::vector<Placement> placements;  // never empty; the first decides "installed"
    QStringList needs;
    SystemVersion minimumSystem;  // {} runs everywhere

    bool operator==(const PluginItem&) const = default;

    // The VST3 and CLAP placements of a plug-in named `name`, in that order.
    static std::vector<Placement> formats(const QString& name);

    static const PluginItem& pitchline();
    static const PluginItem& stemdeck();
    static const PluginItem& stems();
    // In catalogue order: the order of the Manager pane and of automatic updates.
    static const std::vector<PluginItem>& all();
    // The catalogue item with exactly this id, or nullptr.
    static const PluginItem* with(const QString& id);
};

}  // namespace brimtone

#pragma once
// What a plug-in download says it is: "build-info.json" at the top of every
// archive, {"id": "pitchline", "version": "1.1", "build": 11}. The signature
// covers it and the offer feed is not signed: a feed could pair an old signed
// archive with a new version and build, install the old files and record the
// new numbers, so that the real update never comes. The archive's own word
// must therefore be the offer's, and must not go below the installed build:
// the receipt's, or without one the installed item's own build-info.json,
// which an install leaves at the top of the item's first placement.

#include "Brimtone/Plugins/PluginItem.hpp"
#include "Brimtone/Plugins/PluginOffer.hpp"
#include "Brimtone/Plugins/PluginStatus.hpp"

#include <QString>

#include <optional>

namespace brimtone::PluginBuildInfo {

inline constexpr auto fileName = "build-info.json";

struct Info {
    QString id;
    QString version;
    long long build = 0;

    bool operator==(const Info&) const = default;
};

// The file at the top of `folder`. "build" is an integer or its decimal text
// (as the application's own build-info.json writes it). None when the file
// is missing, larger than a few kilobytes, not JSON, or lacks a field.
std::optional<Info> read(const QString& folder);

// The build the installed item says it is: the build-info.json at the top of
// `firstPlacement` (the installed folder of the item's first placement), when
// it names `item`; none when there is no such file.
std::optional<long long> installedBuild(const QString& firstPlacement, const PluginItem& item);

// Gives the item unpacked into `folder` its own copy of the download's
// build-info.json, at the top of its first placement when that is a folder
// (a file placement cannot carry one). False when the copy failed.
bool keepWithItem(const QString& folder, const PluginItem& item);

// Why the download unpacked into `folder` must not be installed as `offer`
// of `item`: its build-info.json is missing, differs from the offer, or
// names a build below `installedBuild`. The same build may be installed again.
std::optional<PluginProblem> check(const QString& folder, const PluginItem& item, const PluginOffer& offer,
                                   std::optional<long long> installedBuild);

}  // namespace brimtone::PluginBuildInfo

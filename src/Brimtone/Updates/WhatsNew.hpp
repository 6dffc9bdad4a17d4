#pragma once
// Notes to show in the what's-new panel, and the decision at launch whether
// the notes of the running version are due (the application was updated and
// they were not shown yet).

#include "Brimtone/Updates/ReleaseNotes.hpp"

#include <QString>

#include <functional>
#include <optional>

namespace brimtone {

class UpdateDefaults;

struct WhatsNew {
    enum class Moment { afterUpdate, available, ready };

    QString version;
    ReleaseNotes notes;
    Moment moment = Moment::afterUpdate;

    bool operator==(const WhatsNew&) const = default;

    static inline const QString lastLaunchedBuildKey = QStringLiteral("lastLaunchedBuild");
    static inline const QString seenVersionKey = QStringLiteral("whatsNewSeenVersion");

    // The after-update notes of this launch, or none. Records this launch's
    // build first. `frameworkCheckedBefore` tells whether the update framework
    // recorded a check (a launch before builds were recorded); `readNotes`
    // gives the bytes of the shipped notes, none when missing.
    static std::optional<WhatsNew> afterThisLaunch(UpdateDefaults& defaults, bool frameworkCheckedBefore,
                                                   const std::function<std::optional<QByteArray>()>& readNotes);

    // The shipped notes of this version (the resource ":/WhatsNew.md").
    static std::optional<QByteArray> shippedNotes();
};

// A build number read as a whole decimal number: an optional sign and digits;
// anything else reads as 0.
long long wholeBuildNumber(const QString& build);

}  // namespace brimtone

#pragma once
// The update state that the card, the what's-new panel and the Updates tab
// draw, and the offered release it carries.

#include "Brimtone/Updates/ReleaseNotes.hpp"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace brimtone {

struct UpdateRelease {
    QString version;
    ReleaseNotes notes;
    // Only for a release this installation cannot install itself: where to
    // fetch it by hand.
    std::optional<QUrl> infoURL;

    bool isInformationOnly() const { return infoURL.has_value(); }
    bool operator==(const UpdateRelease&) const = default;
};

struct UpdatePhase {
    enum class Kind { failed, available, downloading, preparing, ready, installing, idle, checking, upToDate };

    Kind kind = Kind::idle;
    QString title, detail;                  // failed
    std::optional<UpdateRelease> offered;   // available … installing
    std::uint64_t received = 0, total = 0;  // downloading; 0 and 0 until the length is known

    static UpdatePhase idle() { return {}; }
    static UpdatePhase checking() { return {Kind::checking, {}, {}, {}, 0, 0}; }
    static UpdatePhase upToDate() { return {Kind::upToDate, {}, {}, {}, 0, 0}; }
    static UpdatePhase failed(QString title, QString detail) {
        return {Kind::failed, std::move(title), std::move(detail), {}, 0, 0};
    }
    static UpdatePhase available(UpdateRelease r) { return {Kind::available, {}, {}, std::move(r), 0, 0}; }
    static UpdatePhase downloading(UpdateRelease r, std::uint64_t received, std::uint64_t total) {
        return {Kind::downloading, {}, {}, std::move(r), received, total};
    }
    static UpdatePhase preparing(UpdateRelease r) { return {Kind::preparing, {}, {}, std::move(r), 0, 0}; }
    static UpdatePhase ready(UpdateRelease r) { return {Kind::ready, {}, {}, std::move(r), 0, 0}; }
    static UpdatePhase installing(UpdateRelease r) { return {Kind::installing, {}, {}, std::move(r), 0, 0}; }

    // The release of available, downloading, preparing, ready and installing.
    const UpdateRelease* release() const { return offered ? &*offered : nullptr; }

    bool operator==(const UpdatePhase&) const = default;
};

}  // namespace brimtone

/*
 * Decides at launch whether the running version's shipped notes are due and builds them. It
 * records the launched build, compares it with the previous one, skips a version already seen, and
 * parses the notes only when they decode as valid UTF-8 and contain changes.
 */
#include "Brimtone/Updates/WhatsNew.hpp"

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Updates/UpdateDefaults.hpp"
#include "Brimtone/Updates/UpdateResources.hpp"

#include <QRegularExpression>
#include <QStringDecoder>

namespace brimtone {

long long wholeBuildNumber(const QString& build) {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    // "42" reads 42 and "-3" reads -3, while "1.2" or "" read 0.
    if (!pattern.match(build).hasMatch()) return 0;
    bool ok = false;
    // Digits beyond the long long range fail toLongLong and read 0 as well.
    const long long value = build.toLongLong(&ok);
    return ok ? value : 0;
}

std::optional<QByteArray> WhatsNew::shippedNotes() { return UpdateResources::shippedNotes(); }

std::optional<WhatsNew> WhatsNew::afterThisLaunch(UpdateDefaults& defaults, bool frameworkCheckedBefore,
                                                  const std::function<std::optional<QByteArray>()>& readNotes) {
    const BuildInfo build = BuildInfo::current();
    const QString current = build.buildNumber();
    const auto previous = defaults.text(lastLaunchedBuildKey);
    // Recorded before any early return, so the next launch compares against this build.
    defaults.setValue(lastLaunchedBuildKey, current);

    // With no recorded build, whether the framework recorded a check decides.
    const bool updated = previous ? wholeBuildNumber(*previous) < wholeBuildNumber(current) : frameworkCheckedBefore;
    if (!updated) return std::nullopt;

    const QString version = build.shortVersion();
    if (defaults.text(seenVersionKey) == version) return std::nullopt;

    const auto bytes = readNotes ? readNotes() : std::nullopt;
    if (!bytes) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(*bytes);
    // Invalid UTF-8 gives no notes rather than damaged text.
    if (decoder.hasError()) return std::nullopt;

    ReleaseNotes notes = ReleaseNotes::fromMarkdown(text);
    if (notes.changes.empty()) return std::nullopt;
    return WhatsNew{version, std::move(notes), Moment::afterUpdate};
}

}  // namespace brimtone

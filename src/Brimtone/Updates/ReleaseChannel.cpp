/*
 * Maps each channel to its stored word, display name and badge, and parses the word back, taking
 * only the exact lowercase words "beta" and "dev"; current picks the stored choice, then the
 * build's default, then beta.
 */
#include "Brimtone/Updates/ReleaseChannel.hpp"

#include "Brimtone/BuildInfo.hpp"
#include "Brimtone/Updates/UpdateDefaults.hpp"

namespace brimtone::ReleaseChannels {

QString rawValue(ReleaseChannel channel) {
    return channel == ReleaseChannel::dev ? QStringLiteral("dev") : QStringLiteral("beta");
}

QString displayName(ReleaseChannel channel) {
    return channel == ReleaseChannel::dev ? QStringLiteral("Dev Beta") : QStringLiteral("Open Beta");
}

QString badgeText(ReleaseChannel channel) {
    return channel == ReleaseChannel::dev ? QStringLiteral("DEV") : QStringLiteral("BETA");
}

std::optional<ReleaseChannel> fromRawValue(const QString& raw) {
    if (raw == QLatin1String("beta")) return ReleaseChannel::beta;
    if (raw == QLatin1String("dev")) return ReleaseChannel::dev;
    return std::nullopt;
}

ReleaseChannel current(const UpdateDefaults& defaults) {
    // A stored value that is not text, or text such as "Beta" that fromRawValue rejects, falls
    // through to the build's default instead of being an error.
    if (const auto stored = defaults.text(defaultsKey)) {
        if (const auto channel = fromRawValue(*stored)) return *channel;
    }
    if (const auto built = BuildInfo::current().releaseChannel)
        return *built == QLatin1String("dev") ? ReleaseChannel::dev : ReleaseChannel::beta;
    return ReleaseChannel::beta;
}

}  // namespace brimtone::ReleaseChannels

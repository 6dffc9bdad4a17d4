/*
 * Builds the update and plug-in offer feed addresses by appending a fixed path, the channel's raw
 * word and an extension to the build's base address.
 */
#include "Brimtone/Updates/UpdateService.hpp"

#include "Brimtone/BuildInfo.hpp"

namespace brimtone::UpdateService {

QString baseAddress() { return BuildInfo::current().updateBaseAddress; }

ReleaseChannel feedChannel(const std::optional<QString>& storedReleaseChannel) {
    // A missing value, or any text other than exactly "dev", including mistyped words, selects the
    // beta feed.
    return storedReleaseChannel == QLatin1String("dev") ? ReleaseChannel::dev : ReleaseChannel::beta;
}

QString updateFeedAddress(ReleaseChannel channel) {
    return baseAddress() + QStringLiteral("/appcast/linux/") + ReleaseChannels::rawValue(channel) +
           QStringLiteral(".xml");
}

QString offerFeedAddress(ReleaseChannel channel) {
    return baseAddress() + QStringLiteral("/plugins/linux/") + ReleaseChannels::rawValue(channel) +
           QStringLiteral(".json");
}

}  // namespace brimtone::UpdateService

#pragma once
// The addresses of the update service: its base address is a build setting
// (BuildInfo::updateBaseAddress), used as it stands with no separator added.
// The path word "linux" keeps a Linux build from ever being offered another
// platform's archives. The feedback address is FeedbackUpload::address's,
// which also decides whether personal details may go there.

#include "Brimtone/Updates/ReleaseChannel.hpp"

#include <QString>

#include <optional>

namespace brimtone::UpdateService {

QString baseAddress();
// dev when the stored release channel text is exactly "dev", else beta.
ReleaseChannel feedChannel(const std::optional<QString>& storedReleaseChannel);
// base + "/appcast/linux/" + channel word + ".xml"
QString updateFeedAddress(ReleaseChannel channel);
// base + "/plugins/linux/" + channel word + ".json"
QString offerFeedAddress(ReleaseChannel channel);

}  // namespace brimtone::UpdateService

#pragma once
// The two release channels: Open Beta (the default) and Dev Beta. The channel
// decides which update feed and which plug-in offer feed are read.

#include <QString>

#include <array>
#include <optional>

namespace brimtone {

class UpdateDefaults;

enum class ReleaseChannel { beta, dev };

namespace ReleaseChannels {

inline constexpr std::array all{ReleaseChannel::beta, ReleaseChannel::dev};
inline const QString defaultsKey = QStringLiteral("releaseChannel");

QString rawValue(ReleaseChannel channel);     // "beta", "dev"
QString displayName(ReleaseChannel channel);  // "Open Beta", "Dev Beta"
QString badgeText(ReleaseChannel channel);    // "BETA", "DEV"
// Exactly "beta" or "dev"; anything else is no channel.
std::optional<ReleaseChannel> fromRawValue(const QString& raw);

// The channel to start with: the stored choice when it is exactly a channel's
// word, else the build's default channel ("dev" gives dev, any other word
// beta), else beta.
ReleaseChannel current(const UpdateDefaults& defaults);

}  // namespace ReleaseChannels

}  // namespace brimtone

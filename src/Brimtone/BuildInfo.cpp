/*
 * Keeps one BuildInfo for the process, built from the compiled-in settings on first use. Every
 * read and every swap goes through the same mutex. Readers get a copy, and a Replacement swaps its
 * value in and puts the old one back when it is destroyed.
 */
#include "Brimtone/BuildInfo.hpp"

#include <Brimtone/BuildSettings.hpp>

#include <mutex>

namespace brimtone {

namespace {

std::optional<QString> setting(const char* value) {
    // Empty text becomes nullopt, so an empty setting reads as absent; the base address and
    // download page skip this and stay plain strings.
    QString text = QString::fromUtf8(value);
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::mutex& guard() {
    static std::mutex mutex;
    return mutex;
}

BuildInfo& installed() {
    static BuildInfo info = BuildInfo::fromBuild();
    return info;
}

}  // namespace

QString BuildInfo::shortVersion() const { return version && !version->isEmpty() ? *version : QStringLiteral("dev"); }

QString BuildInfo::buildNumber() const { return build && !build->isEmpty() ? *build : QStringLiteral("0"); }

BuildInfo BuildInfo::fromBuild() {
    BuildInfo info;
    info.version = setting(BuildSettings::version);
    info.build = setting(BuildSettings::build);
    info.updateBaseAddress = QString::fromUtf8(BuildSettings::updateBaseAddress);
    info.updatePublicKey = setting(BuildSettings::updatePublicKey);
    info.releaseChannel = setting(BuildSettings::releaseChannel);
    info.downloadPage = QString::fromUtf8(BuildSettings::downloadPage);
    return info;
}

BuildInfo BuildInfo::current() {
    std::lock_guard lock(guard());
    return installed();
}

BuildInfo::Replacement::Replacement(BuildInfo info) {
    std::lock_guard lock(guard());
    // Overlapping replacements must end in reverse order, or an earlier value is put back over a
    // later one.
    previous_ = std::exchange(installed(), std::move(info));
}

BuildInfo::Replacement::~Replacement() {
    std::lock_guard lock(guard());
    installed() = std::move(previous_);
}

}  // namespace brimtone

#pragma once
// What this build says about itself: its version and build number, and the
// settings it was built with for the update service (base address, the public
// key that signs downloads, the default release channel, the download page).
// One object for the whole process; tests put their own in place with
// BuildInfo::Replacement.

#include <QString>

#include <optional>

namespace brimtone {

struct BuildInfo {
    // Absent (or empty) values fall back where they are read: version "dev",
    // build "0", no key (downloads cannot be checked), channel beta.
    std::optional<QString> version;
    std::optional<QString> build;
    QString updateBaseAddress;               // used as it stands, no separator added
    std::optional<QString> updatePublicKey;  // Base64 of a 32-byte Ed25519 key
    std::optional<QString> releaseChannel;   // the build's default channel word
    QString downloadPage;

    // The short version shown to users: "dev" when the build has none.
    QString shortVersion() const;
    // The build number as text: "0" when the build has none.
    QString buildNumber() const;

    // The settings this binary was built with.
    static BuildInfo fromBuild();

    // The process's build information (a copy; safe from any thread).
    static BuildInfo current();

    // Puts another build information in place for the life of the object.
    class Replacement;

    bool operator==(const BuildInfo&) const = default;
};

// Puts `info` in place of the process's build information for the life of the
// object, and the earlier one back afterwards. Tests only.
class BuildInfo::Replacement {
public:
    explicit Replacement(BuildInfo info);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

private:
    BuildInfo previous_;
};

}  // namespace brimtone

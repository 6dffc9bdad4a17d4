#pragma once
// An output device as the output menus show it, and the listing of the
// system's devices through the audition's output driver.

#include "BrimtoneAudio/OutputDriver.hpp"

#include <QString>

#include <optional>
#include <vector>

namespace brimtone {

struct AudioOutputDevice {
    quint32 id = 0;  // routes the output; the record's identity
    QString uid;     // stable: stored as the user's choice
    QString name;    // shown in the menus

    friend bool operator==(const AudioOutputDevice&, const AudioOutputDevice&) = default;

    // The devices that can play sound, in the order the system lists them; a
    // device without a uid or a name is left out.
    static std::vector<AudioOutputDevice> all(audio::OutputDriver& driver);
    // The member of `devices` that is the system's default output.
    static std::optional<AudioOutputDevice> systemDefault(const std::vector<AudioOutputDevice>& devices,
                                                          audio::OutputDriver& driver);
};

}  // namespace brimtone

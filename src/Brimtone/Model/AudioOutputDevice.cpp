/*
 * Turns the output driver's device list into menu entries and skips any device that has no uid or
 * no name. It also picks the system default from a list that has already been built, by matching
 * the driver's default id.
 */
#include "Brimtone/Model/AudioOutputDevice.hpp"

namespace brimtone {

std::vector<AudioOutputDevice> AudioOutputDevice::all(audio::OutputDriver& driver) {
    std::vector<AudioOutputDevice> devices;
    for (const audio::OutputDevice& device : driver.devices()) {
        if (device.uid.empty() || device.name.empty()) continue;
        devices.push_back({device.id, QString::fromStdString(device.uid), QString::fromStdString(device.name)});
    }
    return devices;
}

std::optional<AudioOutputDevice> AudioOutputDevice::systemDefault(const std::vector<AudioOutputDevice>& devices,
                                                                  audio::OutputDriver& driver) {
    const std::optional<std::uint32_t> id = driver.defaultDevice();
    if (!id) return std::nullopt;
    // The match is against the filtered list, so a default device that was dropped for lacking a
    // uid or name yields nullopt, just as a driver with no default does.
    for (const AudioOutputDevice& device : devices)
        if (device.id == *id) return device;
    return std::nullopt;
}

}  // namespace brimtone

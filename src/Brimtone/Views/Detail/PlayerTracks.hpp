#pragma once
// What the player is handed for a listed track.

#include "Brimtone/Model/Player.hpp"
#include "Brimtone/Model/Track.hpp"

namespace brimtone {

inline PlayerTrack playerTrack(const Track& track) { return {track.id(), track.url(), track.result()}; }

}  // namespace brimtone

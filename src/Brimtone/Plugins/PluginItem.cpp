/*
 * Defines the fixed catalogue as a function-local static built on first use, so every accessor
 * returns a reference that stays valid for the rest of the program. Each plug-in gets its two
 * placements from formats, while the stem model has one placement under the data folder.
 * pitchline, stemdeck and stems pick entries by position, and with searches by id.
 */
#include "Brimtone/Plugins/PluginItem.hpp"

namespace brimtone {

std::vector<PluginItem::Placement> PluginItem::formats(const QString& name) {
    return {
        {name + ".vst3", Root::home, ".vst3/" + name + ".vst3"},
        {name + ".clap", Root::home, ".clap/" + name + ".clap"},
    };
}

const std::vector<PluginItem>& PluginItem::all() {
    static const std::vector<PluginItem> catalogue = {
        {"pitchline",
         "Brimtone Pitchline",
         "Pitch correction for a vocal track as it plays, in the key you pick.",
         "Quit and reopen your DAW, then insert it on a vocal track: VST3 or CLAP → Brimtone → Brimtone Pitchline.",
         "waveform.path",
         formats("Brimtone Pitchline"),
         {},
         {}},
        {"stemdeck",
         "Brimtone Stemdeck",
         "Reads a song in your DAW and splits it into stems, to mix, move its key and master it live.",
         "Quit and reopen your DAW, then insert it on a track with a song: VST3 or CLAP → Brimtone → Brimtone Stemdeck.",
         "slider.vertical.3",
         formats("Brimtone Stemdeck"),
         {"stems"},
         {}},
        {"stems",
         "Stem model",
         "Splits a song into vocals, drums, bass and the rest, on this computer, for Brimtone Stemdeck.",
         "",
         "square.3.layers.3d.down.right",
         {{"Stems.model", Root::data, "Brimtone Stemdeck/Models/Stems.model"}},
         {},
         {}},
    };
    return catalogue;
}

// These indexes must match the order of the entries in all().
const PluginItem& PluginItem::pitchline() { return all()[0]; }
const PluginItem& PluginItem::stemdeck() { return all()[1]; }
const PluginItem& PluginItem::stems() { return all()[2]; }

// Linear search returning the first exact match, or nullptr when no item has the id.
const PluginItem* PluginItem::with(const QString& id) {
    for (const PluginItem& item : all())
        if (item.id == id) return &item;
    return nullptr;
}

}  // namespace brimtone

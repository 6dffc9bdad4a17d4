#pragma once
// The key voice's tone shaping: a high shelf that takes the edge off the
// sampled piano, and a small stereo room (a Freeverb-style network of
// comb and all-pass filters) that places it behind the music.

#include <array>
#include <vector>

namespace brimtone::audio {

// Robert Bristow-Johnson's high shelf, slope 1.
class HighShelf {
public:
    HighShelf(double frequency, double gainDB, double rate);
    void process(float* samples, int frames);
    void reset() { z1_ = z2_ = 0; }

private:
    double b0_, b1_, b2_, a1_, a2_;
    double z1_ = 0, z2_ = 0;
};

class Room {
public:
    // roomSize and damping 0...1; wet the share of the room in the output (0...1).
    Room(double roomSize, double damping, double wet, double rate);
    // In place, on both channels.
    void process(float* left, float* right, int frames);
    void reset();

private:
    struct Line {
        std::vector<float> buffer;
        std::size_t at = 0;
        float store = 0;
    };
    float comb(Line& line, float input) const;
    static float allPass(Line& line, float input);

    std::array<std::array<Line, 8>, 2> combs_;
    std::array<std::array<Line, 4>, 2> allPasses_;
    float feedback_, damping_, wet_, dry_;
};

}  // namespace brimtone::audio

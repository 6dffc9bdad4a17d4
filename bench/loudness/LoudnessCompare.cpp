// loudness-compare [FILE...]: our loudness profile and true peak against
// libebur128 on the very same samples, first on synthesised conformance
// signals, then on each file (decoded by ffmpeg to stereo 44.1 kHz).

#include "BrimtoneCore/Loudness.hpp"
#include "BrimtoneCore/TruePeak.hpp"
#include "BrimtoneCore/Tones.hpp"
#include "common/BenchAudio.hpp"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace brimtone;

namespace {

// The best time is kept because a single slow run, from a scheduling stall or a cold cache, would
// otherwise decide the comparison.
constexpr int repeats = 3;  // timings are the best of this many runs

// One tool's results for one signal. Loudness values are absent when the tool gives none, and true
// peak is in dBFS with minus infinity for silence. Seconds starts at infinity so the first run
// always replaces it through std::min.
struct Reading {
    std::optional<double> integrated, range, momentaryMax, shortTermMax;
    double truePeak = -std::numeric_limits<double>::infinity();
    double seconds = std::numeric_limits<double>::infinity();  // wall time, best run
};

// As the analysis runs them: profile and true peak side by side.
Reading ours(const DecodedAudio& audio) {
    Reading reading;
    // Every run overwrites the readings with the same values. Only the time differs between runs,
    // and the shortest is kept.
    for (int run = 0; run < repeats; ++run) {
        LoudnessProfile profile;
        double truePeak = 0;
        reading.seconds = std::min(reading.seconds, bench::secondsOf([&] {
                                       // The loudness profile runs on its own thread while the
                                       // true peak is measured here. The jthread joins as the
                                       // lambda returns, so the timed span ends only when both are
                                       // done.
                                       std::jthread loudness([&] { profile = Loudness::profile(audio); });
                                       truePeak = TruePeak::measure(audio);
                                   }));
        reading.integrated = profile.integrated;
        reading.range = profile.range();
        reading.momentaryMax = profile.momentaryMax;
        reading.shortTermMax = profile.shortTermMax;
        reading.truePeak = truePeak;
    }
    return reading;
}

// The same work on one thread, channel after channel: the CPU time it costs.
double oursOnOneThread(const DecodedAudio& audio) {
    // Nothing here runs in parallel, so this time is the summed CPU cost of the same measurements,
    // printed beside the wall time of ours().
    double best = std::numeric_limits<double>::infinity();
    for (int run = 0; run < repeats; ++run)
        best = std::min(best, bench::secondsOf([&] {
                            // volatile stops the compiler from discarding results that are
                            // otherwise never read, which would make the timed work vanish.
                            volatile auto integrated = Loudness::profile(audio).integrated.value_or(0);
                            volatile float peak = 0;
                            for (const auto& channel : audio.channels)
                                peak = std::max(
                                    float(peak),
                                    TruePeak::channelPeak(channel, TruePeak::oversamplingFactor(audio.sampleRate)));
                            (void)integrated;
                        }));
    return best;
}

// Turns a non-finite value, such as minus infinity, into absent, so it prints as "-" and is left
// out of the differences.
std::optional<double> finite(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// libebur128 with momentary and short-term maxima polled every 100 ms.
Reading theirs(const DecodedAudio& audio) {
    const std::size_t channels = audio.channels.size(), frames = audio.frameCount();
    // libebur128 takes interleaved frames, so the planar channels are copied into L R L R order
    // before timing starts. The copy is not part of the measured time.
    std::vector<float> interleaved(channels * frames);
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c) interleaved[f * channels + c] = audio.channels[c][f];
    const auto rate = static_cast<unsigned long>(audio.sampleRate);
    // The number of frames per poll, rounded to the nearest frame of 100 ms: 44100 Hz gives 4410
    // and 48000 Hz gives 4800.
    const std::size_t hop = (rate + 5) / 10;
    Reading reading;
    for (int run = 0; run < repeats; ++run) {
        // The maxima start at minus infinity so the first successful reading always replaces them.
        // All values are reset at the start of each run.
        double integrated = 0, range = 0, momentaryMax = -HUGE_VAL, shortTermMax = -HUGE_VAL, peak = 0;
        reading.seconds = std::min(
            reading.seconds, bench::secondsOf([&] {
                // Init and destroy sit inside the timed lambda, so setting up the state counts
                // toward libebur128's time.
                ebur128_state* state = ebur128_init(
                    static_cast<unsigned>(channels), rate,
                    EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_M | EBUR128_MODE_S);
                for (std::size_t at = 0; at < frames; at += hop) {
                    // The last chunk is shorter when frames is not a multiple of hop. For example,
                    // 10 s plus 100 frames at 44100 Hz is 441100 frames, which ends with a
                    // 100-frame chunk.
                    ebur128_add_frames_float(state, interleaved.data() + at * channels, std::min(hop, frames - at));
                    double value = 0;
                    // Only successful reads count toward the maxima. They are sampled after each
                    // 100 ms chunk, not at every block inside it.
                    if (ebur128_loudness_momentary(state, &value) == EBUR128_SUCCESS)
                        momentaryMax = std::max(momentaryMax, value);
                    if (ebur128_loudness_shortterm(state, &value) == EBUR128_SUCCESS)
                        shortTermMax = std::max(shortTermMax, value);
                }
                ebur128_loudness_global(state, &integrated);
                ebur128_loudness_range(state, &range);
                // True peak is read per channel, and the loudest channel's linear peak is kept.
                for (unsigned c = 0; c < channels; ++c) {
                    double channelPeak = 0;
                    ebur128_true_peak(state, c, &channelPeak);
                    peak = std::max(peak, channelPeak);
                }
                ebur128_destroy(&state);
            }));
        reading.integrated = finite(integrated);
        // An empty signal or a range of zero is shown as absent.
        reading.range = frames > 0 && range > 0 ? std::optional(range) : std::nullopt;
        // A maximum at or below the absolute gate counts as absent, so a near-silent signal shows
        // "-" instead of a very low number.
        reading.momentaryMax = momentaryMax > Loudness::absoluteGateLUFS ? std::optional(momentaryMax) : std::nullopt;
        reading.shortTermMax = shortTermMax > Loudness::absoluteGateLUFS ? std::optional(shortTermMax) : std::nullopt;
        // Converts the linear peak to dBFS: 1.0 gives 0 dB and 0.5 gives about -6.02 dB. A peak of
        // zero stays minus infinity.
        reading.truePeak = peak > 0 ? 20 * std::log10(peak) : -std::numeric_limits<double>::infinity();
    }
    return reading;
}

// Formats a value into a 7-character column: "-" when absent, text for infinities, two decimals
// for readings and a signed three-decimal form for differences. For example, 0.0123 as a
// difference prints as " +0.012".
std::string shown(std::optional<double> value, bool signedDifference = false) {
    if (!value) return "      -";
    if (std::isinf(*value)) return *value < 0 ? "   -inf" : "    inf";
    char text[32];
    std::snprintf(text, sizeof text, signedDifference ? "%+7.3f" : "%7.2f", *value);
    return text;
}

// The difference is absent when either side is missing or infinite. A silent signal's
// minus-infinity true peak would otherwise give NaN, since minus infinity minus minus infinity is
// NaN.
std::optional<double> difference(std::optional<double> a, std::optional<double> b) {
    if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) return std::nullopt;
    return *a - *b;
}

// Holds the largest absolute difference per measure across all decoded files. Each stays zero
// until a file supplies one.
struct Worst {
    double integrated = 0, range = 0, momentaryMax = 0, shortTermMax = 0, truePeak = 0;
};

// The sign is dropped, so -0.03 and +0.03 weigh the same. An absent difference leaves the figure
// unchanged.
void keepLargest(double& largest, std::optional<double> d) {
    if (d) largest = std::max(largest, std::abs(*d));
}

struct Comparison {
    Reading ours, theirs;
    double oneThreadSeconds = 0;
};

// Runs both tools and the one-thread pass on one signal, then prints their readings, times and a
// difference row. It returns the figures for the music-file totals. The expected text is only
// printed beside the name and never checked.
Comparison compare(const std::string& name, const DecodedAudio& audio, const std::string& expected = {}) {
    Comparison result{ours(audio), theirs(audio), oursOnOneThread(audio)};
    const Reading& a = result.ours;
    const Reading& b = result.theirs;
    const double duration = audio.duration();
    std::printf("%s (%.1f s, %.0f Hz, %zu ch)%s%s\n", name.c_str(), duration, audio.sampleRate, audio.channels.size(),
                expected.empty() ? "" : "  expected: ", expected.c_str());
    std::printf("  %-11s %7s %7s %7s %7s %7s %9s %8s\n", "", "I", "LRA", "M max", "S max", "TP", "time s", "x rt");
    // The x rt column is audio duration over wall time: 240 s analysed in 0.12 s prints 2000.
    auto row = [&](const char* tool, const Reading& r) {
        std::printf("  %-11s %s %s %s %s %s %9.4f %8.0f\n", tool, shown(r.integrated).c_str(), shown(r.range).c_str(),
                    shown(r.momentaryMax).c_str(), shown(r.shortTermMax).c_str(), shown(r.truePeak).c_str(), r.seconds,
                    duration / r.seconds);
    };
    row("brimtone", a);
    // The 39-character blank spans the five 7-wide value columns and their four separating spaces,
    // so this row's times line up under the rows above.
    std::printf("  %-11s %39s %9.4f %8.0f\n", "  1 thread", "", result.oneThreadSeconds,
                duration / result.oneThreadSeconds);
    row("libebur128", b);
    // The as-fast factor is libebur128's time over ours: 0.2 s against 0.05 s prints 4.0x.
    std::printf("  %-11s %s %s %s %s %s   ours %.1fx as fast\n\n", "difference",
                shown(difference(a.integrated, b.integrated), true).c_str(),
                shown(difference(a.range, b.range), true).c_str(),
                shown(difference(a.momentaryMax, b.momentaryMax), true).c_str(),
                shown(difference(a.shortTermMax, b.shortTermMax), true).c_str(),
                shown(difference(a.truePeak, b.truePeak), true).c_str(), b.seconds / a.seconds);
    return result;
}

// Builds two identical channels from tones::sequence at the given frequency and rate. The segments
// are passed through unchanged.
DecodedAudio stereo(const std::vector<tones::Segment>& segments, double frequency = 1000, double rate = 48000) {
    return tones::audio(tones::sequence(frequency, rate, segments), rate, 2);
}

void conformance() {
    std::printf("== Synthesised conformance signals\n\n");
    compare("997 Hz 0 dBFS mono", tones::audio(tones::sine(997, 48000, 20), 48000, 1), "I -3.01");
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
        compare("997 Hz 0 dBFS stereo", stereo({{20, 0}}, 997, rate), "I 0.00");
    compare("Tech 3341 case 1", stereo({{20, -23}}), "I -23.0");
    compare("Tech 3341 case 2", stereo({{20, -33}}), "I -33.0");
    compare("Tech 3341 case 3", stereo({{10, -36}, {60, -23}, {10, -36}}), "I -23.0");
    compare("Tech 3341 case 4", stereo({{10, -72}, {10, -36}, {60, -23}, {10, -36}, {10, -72}}), "I -23.0");
    compare("Tech 3341 case 5", stereo({{20, -26}, {20.1, -20}, {20, -26}}), "I -23.0");
    compare("Tech 3342 case 1", stereo({{20, -20}, {20, -30}}), "LRA 10");
    compare("Tech 3342 case 2", stereo({{20, -20}, {20, -15}}), "LRA 5");
    compare("Tech 3342 case 3", stereo({{20, -40}, {20, -20}}), "LRA 20");
    // acos(0)/2 is pi/4, the 45-degree phase offset named in the label.
    compare("12 kHz 45 degrees", tones::audio(tones::sine(12000, 48000, 20, 0, std::acos(0.0) / 2), 48000, 2),
            "TP 0.0");
}

}  // namespace

int main(int argc, char** argv) {
    conformance();

    std::printf("== Music files (decoded by ffmpeg to stereo 44.1 kHz)\n\n");
    Worst worst;
    double oursLong = 0, oneThreadLong = 0, theirsLong = 0, longSeconds = 0;
    int files = 0;
    // A file that fails to decode is reported and skipped. It is counted neither in files nor in
    // any total.
    for (int i = 1; i < argc; ++i) {
        DecodedAudio audio;
        try {
            audio = bench::readWithFfmpeg(argv[i]);
        } catch (const std::exception& failure) {
            std::printf("%s: %s\n\n", argv[i], failure.what());
            continue;
        }
        std::string name = argv[i];
        // Keeps the part after the last slash. With no slash, find_last_of gives npos, and npos +
        // 1 wraps to 0, so the whole name is kept.
        name = name.substr(name.find_last_of('/') + 1);
        const Comparison c = compare(name, audio);
        ++files;
        keepLargest(worst.integrated, difference(c.ours.integrated, c.theirs.integrated));
        keepLargest(worst.range, difference(c.ours.range, c.theirs.range));
        keepLargest(worst.momentaryMax, difference(c.ours.momentaryMax, c.theirs.momentaryMax));
        keepLargest(worst.shortTermMax, difference(c.ours.shortTermMax, c.theirs.shortTermMax));
        keepLargest(worst.truePeak, difference(c.ours.truePeak, c.theirs.truePeak));
        // Only files between 230 and 250 s long go into the speed totals.
        if (audio.duration() >= 230 && audio.duration() <= 250) {  // the four-minute pieces
            oursLong += c.ours.seconds;
            oneThreadLong += c.oneThreadSeconds;
            theirsLong += c.theirs.seconds;
            longSeconds += audio.duration();
        }
    }
    // With no file decoded there is nothing to summarise, and the summary is skipped.
    if (files == 0) return 0;

    // A value at or below its target counts as met, so a worst integrated difference of exactly
    // 0.05 LU passes.
    auto verdict = [](double value, double target) { return value <= target ? "met" : "MISSED"; };
    std::printf("== Largest differences over %d files (target)\n", files);
    std::printf("  integrated     %.4f LU  (0.05) %s\n", worst.integrated, verdict(worst.integrated, 0.05));
    std::printf("  momentary max  %.4f LU  (0.1)  %s\n", worst.momentaryMax, verdict(worst.momentaryMax, 0.1));
    std::printf("  short-term max %.4f LU  (0.1)  %s\n", worst.shortTermMax, verdict(worst.shortTermMax, 0.1));
    std::printf("  true peak      %.4f dB  (0.2)  %s\n", worst.truePeak, verdict(worst.truePeak, 0.2));
    std::printf("  range          %.4f LU  (0.5)  %s\n", worst.range, verdict(worst.range, 0.5));
    if (longSeconds > 0) {
        std::printf("== Four-minute stereo 44.1 kHz pieces, %.0f s of audio\n", longSeconds);
        std::printf("  brimtone   %.3f s  %.0fx real time (one thread: %.3f s, %.0fx)\n", oursLong,
                    longSeconds / oursLong, oneThreadLong, longSeconds / oneThreadLong);
        std::printf("  libebur128 %.3f s  %.0fx real time\n", theirsLong, longSeconds / theirsLong);
        // Only the parallel ratio is held to the 0.5 target. The one-thread ratio is printed
        // beside it without a verdict.
        std::printf("  ours takes %.2f of libebur128's time, one thread %.2f (target 0.5) %s\n", oursLong / theirsLong,
                    oneThreadLong / theirsLong, verdict(oursLong / theirsLong, 0.5));
    }
    return 0;
}

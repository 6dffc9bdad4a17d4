/*
 * Builds one ReportFile with every reading filled, with as many key and tempo sections as asked,
 * and varied by seed so that several files differ. Sections split the duration evenly, and the
 * loudness profile, signal report and waveform derive from the same loudness and true peak. Seed 0
 * gives 245 s, 124 BPM, 0.4 cents, −9.3 LUFS, −0.4 dBTP and correlation 0.86. Seed 1 gives 246 s,
 * 125 BPM, −12 cents, −10.3 LUFS, −0.7 dBTP and −0.2.
 */
#pragma once
// Analysed files for the report: a full reading (key and tempo with their
// changes, a loudness profile, a signal report and a waveform) that a test
// trims to the case it shows.

#include "Brimtone/Views/Report/ReportFilePage.hpp"

#include <cmath>

namespace brimtone::test {

inline ReportFile reportFile(const QString& name, int keySections = 0, int tempoSections = 0, int seed = 0) {
    ReportFile file;
    file.name = name;
    file.fileName = name + QStringLiteral(".wav");
    file.metadataLine = QStringLiteral("WAV · 24-bit · 48 kHz · Stereo · 41.2 MB");
    AnalysisResult& r = file.result;
    r.duration = 245 + seed % 60;
    r.sampleRate = 48000;
    r.channelCount = 2;
    r.format = SourceFormat{"PCM", 24, false, true};
    r.tuningCents = seed % 3 == 0 ? 0.4 : -12;

    TempoReading tempo;
    tempo.bpm = 124 + seed % 7;
    tempo.confidence = Confidence{Confidence::Level::high, 7, 8};
    tempo.firstBeat = 0.12;
    // The max with 1 keeps the division defined when no sections are asked for; the loop then adds
    // none.
    const double tempoStep = r.duration / std::max(tempoSections, 1);
    for (int i = 0; i < tempoSections; ++i)
        tempo.sections.push_back({i * tempoStep, (i + 1) * tempoStep, tempo.bpm + (i % 3) * 0.5, std::nullopt});
    r.tempo = tempo;

    KeyReading key;
    key.key = MusicalKey(9, Mode::minor);
    key.confidence = Confidence{Confidence::Level::medium, 5, 8};
    const double keyStep = r.duration / std::max(keySections, 1);
    for (int i = 0; i < keySections; ++i)
        key.sections.push_back(
            {i * keyStep, (i + 1) * keyStep, MusicalKey((9 + i * 7) % 12, i % 2 ? Mode::major : Mode::minor)});
    r.key = key;

    r.loudness = -9.3 - seed % 5;
    r.truePeak = -0.4 - (seed % 4) * 0.3;
    LoudnessProfile profile;
    profile.integrated = r.loudness;
    profile.rangeLow = *r.loudness - 4.2;
    profile.rangeHigh = *r.loudness + 1.9;
    profile.momentaryMax = *r.loudness + 4.1;
    profile.shortTermMax = *r.loudness + 2.6;
    // One short-term value per whole second: a sine of amplitude 3 around a level 3 below the
    // integrated loudness.
    for (int s = 0; s < static_cast<int>(r.duration); ++s)
        profile.shortTerm.push_back(static_cast<float>(*r.loudness - 3 + 3 * std::sin(s / 9.0 + seed)));
    r.loudnessProfile = profile;

    SignalReport signal;
    signal.samplePeak = r.truePeak - 0.3;
    signal.correlation = seed % 2 ? -0.2 : 0.86;
    r.signal = signal;

    for (std::size_t c = 0; c < Waveform::overviewColumns; ++c) {
        const double x = static_cast<double>(c) / Waveform::overviewColumns;
        const auto level = static_cast<float>(0.55 + 0.4 * std::sin(x * 40 + seed) * std::sin(x * 3.1));
        // Absolute values keep every column non-negative, and rms is half the peak.
        r.waveform.peaks.push_back(std::abs(level));
        r.waveform.rms.push_back(std::abs(level) * 0.5F);
    }
    return file;
}

}  // namespace brimtone::test

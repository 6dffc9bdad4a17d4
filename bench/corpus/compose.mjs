// Composes the bench corpus as Standard MIDI files and says how to render them.
//
//   node compose.mjs OUTDIR
//
// Writes OUTDIR/midi/*.mid, OUTDIR/jobs.txt (one render job a line: MIDI file,
// soundfont, WAV file, frame count, extra encodings) and OUTDIR/labels.pending
// (the labels, one JSON object a line, made final once every job has rendered).
// Every random choice comes from a fixed seed, so the corpus is reproducible.
// No npm dependencies: this runs before any package is installed.

import fs from 'node:fs';
import path from 'node:path';

const sampleRate = 44100;
const ticksPerBeat = 960;
const soundfonts = ['/usr/share/sounds/sf2/FluidR3_GM.sf2', '/usr/share/sounds/sf2/TimGM6mb.sf2'];
const corpusSeed = 20261214;

// ---------------------------------------------------------------- randomness

function generator(seed) {
    // mulberry32: small, fast and the same on every machine.
    let state = seed >>> 0;
    const next = () => {
        state = (state + 0x6d2b79f5) >>> 0;
        let t = state;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
    return {
        next,
        between: (low, high) => low + (high - low) * next(),
        integer: (low, high) => low + Math.floor(next() * (high - low + 1)),
        pick: (list) => list[Math.floor(next() * list.length)],
        chance: (p) => next() < p,
        shuffled: (list) => {
            const copy = [...list];
            for (let i = copy.length - 1; i > 0; --i) {
                const j = Math.floor(next() * (i + 1));
                [copy[i], copy[j]] = [copy[j], copy[i]];
            }
            return copy;
        },
    };
}

// ---------------------------------------------------------------- MIDI file

function variableLength(value) {
    const bytes = [value & 0x7f];
    for (value >>>= 7; value > 0; value >>>= 7) bytes.unshift((value & 0x7f) | 0x80);
    return bytes;
}

// Events: {tick, order, bytes}. At one tick, meta and controller events come
// first, then note-offs, then note-ons, so a repeated note is never cut short.
function midiFile(events, endTick) {
    const sorted = [...events].sort((a, b) => a.tick - b.tick || a.order - b.order);
    const track = [];
    let last = 0;
    for (const event of sorted) {
        track.push(...variableLength(event.tick - last), ...event.bytes);
        last = event.tick;
    }
    track.push(...variableLength(Math.max(0, endTick - last)), 0xff, 0x2f, 0x00);
    const header = [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, ticksPerBeat >> 8, ticksPerBeat & 0xff];
    const length = track.length;
    const trackHeader = [0x4d, 0x54, 0x72, 0x6b, (length >>> 24) & 0xff, (length >>> 16) & 0xff, (length >>> 8) & 0xff, length & 0xff];
    return Buffer.from([...header, ...trackHeader, ...track]);
}

class Score {
    constructor() { this.events = []; }
    tempo(tick, bpm) {
        const micros = Math.round(60e6 / bpm);
        this.events.push({ tick, order: 0, bytes: [0xff, 0x51, 0x03, (micros >> 16) & 0xff, (micros >> 8) & 0xff, micros & 0xff] });
    }
    program(channel, number) { this.events.push({ tick: 0, order: 1, bytes: [0xc0 | channel, number] }); }
    control(tick, channel, number, value) { this.events.push({ tick, order: 1, bytes: [0xb0 | channel, number, value] }); }
    bend(channel, value) { this.events.push({ tick: 0, order: 1, bytes: [0xe0 | channel, value & 0x7f, (value >> 7) & 0x7f] }); }
    note(channel, startTick, endTick, pitch, velocity) {
        if (endTick <= startTick || pitch < 0 || pitch > 127) return;
        const v = Math.max(1, Math.min(127, Math.round(velocity)));
        this.events.push({ tick: startTick, order: 3, bytes: [0x90 | channel, pitch, v] });
        this.events.push({ tick: endTick, order: 2, bytes: [0x80 | channel, pitch, 0] });
    }
}

// ---------------------------------------------------------------- harmony

const keyNames = ['c', 'csharp', 'd', 'eflat', 'e', 'f', 'fsharp', 'g', 'aflat', 'a', 'bflat', 'b'];
const triads = { maj: [0, 4, 7], min: [0, 3, 7], dim: [0, 3, 6] };

// Chords by name: root above the tonic, quality, and the seventh it takes.
const chordsOf = {
    major: {
        I: [0, 'maj', 11], ii: [2, 'min', 10], iii: [4, 'min', 10], IV: [5, 'maj', 11],
        V: [7, 'maj', 10], vi: [9, 'min', 10],
    },
    // V is major: the raised leading tone is what makes a minor key unmistakable.
    minor: {
        i: [0, 'min', 10], 'ii°': [2, 'dim', 10], III: [3, 'maj', 11], iv: [5, 'min', 10],
        V: [7, 'maj', 10], VI: [8, 'maj', 11], VII: [10, 'maj', 10],
    },
};
const progressionsOf = {
    major: [['I', 'IV', 'V', 'I'], ['I', 'vi', 'IV', 'V'], ['ii', 'V', 'I', 'I'], ['vi', 'IV', 'I', 'V'],
        ['I', 'V', 'vi', 'IV'], ['I', 'IV', 'I', 'V'], ['I', 'iii', 'IV', 'V']],
    minor: [['i', 'iv', 'V', 'i'], ['i', 'VI', 'iv', 'V'], ['i', 'iv', 'i', 'V'], ['ii°', 'V', 'i', 'i'],
        ['i', 'VII', 'VI', 'V'], ['i', 'III', 'iv', 'V']],
};
const tonicChord = { major: 'I', minor: 'i' };
const scaleOf = { major: [0, 2, 4, 5, 7, 9, 11], minor: [0, 2, 3, 5, 7, 8, 10] };

// Pitch classes of a chord (relative to C), with the seventh when asked.
function chordPitchClasses(tonic, mode, name, withSeventh) {
    const [root, quality, seventh] = chordsOf[mode][name];
    const intervals = withSeventh ? [...triads[quality], seventh] : triads[quality];
    return intervals.map((i) => (tonic + root + i) % 12);
}

// The voicing of the chord nearest the previous one (smooth voice leading),
// among close-position voicings of every inversion in the middle register.
function voiceLead(pitchClasses, previous) {
    const candidates = [];
    for (let inversion = 0; inversion < pitchClasses.length; ++inversion) {
        const order = [...pitchClasses.slice(inversion), ...pitchClasses.slice(0, inversion)];
        for (let bottom = 52; bottom <= 64; ++bottom) {
            if (bottom % 12 !== order[0]) continue;
            const voicing = [bottom];
            for (const pc of order.slice(1)) {
                let p = voicing[voicing.length - 1] + 1;
                while (p % 12 !== pc) ++p;
                voicing.push(p);
            }
            candidates.push(voicing);
        }
    }
    const centre = 60;
    const cost = (v) => previous
        ? v.reduce((sum, p, i) => sum + Math.abs(p - previous[Math.min(i, previous.length - 1)]), 0)
        : Math.abs(v[0] - centre);
    return candidates.reduce((best, v) => (cost(v) < cost(best) ? v : best));
}

// ---------------------------------------------------------------- patterns

// Drum patterns on a 16-step bar: kick, snare (2 and 4 always, so the felt
// beat is the labelled one), hats; ghost notes where funk wants them.
const drumPatterns = {
    rock: { kick: [0, 8], snare: [4, 12], hat: [0, 2, 4, 6, 8, 10, 12, 14] },
    rockPush: { kick: [0, 6, 8], snare: [4, 12], hat: [0, 2, 4, 6, 8, 10, 12, 14] },
    fourFloor: { kick: [0, 4, 8, 12], snare: [4, 12], openHat: [2, 6, 10, 14], hat: [0, 4, 8, 12] },
    funk: { kick: [0, 3, 6, 10], snare: [4, 12], ghost: [7, 9, 15], hat: [...Array(16).keys()] },
    syncopated: { kick: [0, 7, 10], snare: [4, 12], hat: [0, 2, 4, 6, 8, 10, 12, 14], ghost: [14] },
    slowSixteenths: { kick: [0, 10], snare: [4, 12], hat: [...Array(16).keys()] },
    fastEighths: { kick: [0, 8, 10], snare: [4, 12], hat: [0, 4, 8, 12], ride: [2, 6, 10, 14] },
    shuffle: { kick: [0, 8], snare: [4, 12], ride: [0, 4, 6, 8, 12, 14], hat: [4, 12] },
};

// Bass figures: [start beat, length, 'root' | 'fifth' | 'octave' | 'third' | 'approach'].
const bassFigures = {
    whole: [[0, 3.5, 'root']],
    rootFifth: [[0, 2, 'root'], [2, 2, 'fifth']],
    quarters: [[0, 1, 'root'], [1, 1, 'root'], [2, 1, 'fifth'], [3, 1, 'root']],
    eighths: [0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5].map((b) => [b, 0.5, 'root']),
    octaves: [0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5].map((b, i) => [b, 0.5, i % 2 ? 'octave' : 'root']),
    walking: [[0, 1, 'root'], [1, 1, 'third'], [2, 1, 'fifth'], [3, 1, 'approach']],
    syncopated: [[0, 0.75, 'root'], [0.75, 0.75, 'root'], [1.5, 1, 'fifth'], [2.5, 0.5, 'root'], [3, 0.5, 'octave'], [3.5, 0.5, 'approach']],
    push: [[0, 1.5, 'root'], [1.5, 1, 'root'], [2.5, 1.5, 'fifth']],
};
// Chord comping: [start beat, length].
const compFigures = {
    sustain: [[0, 4]],
    halves: [[0, 2], [2, 2]],
    quarters: [[0, 0.8], [1, 0.8], [2, 0.8], [3, 0.8]],
    offbeats: [[0, 0.4], [0.5, 0.4], [1.5, 0.4], [2.5, 0.4], [3.5, 0.4]],
    charleston: [[0, 1.5], [1.5, 2.5]],
    syncopated: [[0, 0.75], [0.75, 1.25], [2, 0.5], [2.5, 1.5]],
};

const programs = {
    chords: [0, 1, 2, 4, 5, 16, 24, 25, 48],
    pad: [48, 49, 50, 89, 91],
    bass: [32, 33, 34, 35, 38, 39],
    melody: [73, 65, 56, 40, 80, 81, 11, 71, 68, 66, 60, 26],
};
const channels = { melody: 0, chords: 1, bass: 2, pad: 3, drums: 9 };
const drum = { kick: 36, snare: 38, clap: 39, hat: 42, openHat: 46, crash: 49, ride: 51, lowTom: 45, midTom: 47, highTom: 50 };

// ---------------------------------------------------------------- composing

// Swing moves the off-beat eighth late; `ratio` is where it lands in the beat.
function swung(beat, ratio) {
    const whole = Math.floor(beat);
    const f = beat - whole;
    return whole + (f < 0.5 ? (f / 0.5) * ratio : ratio + ((f - 0.5) / 0.5) * (1 - ratio));
}

// One piece: its label fields plus how it is arranged. `parts` is a list of
// {bpm, beats}; the first part starts with the leading silence, the last ends
// with the trailing one and the final chord.
function compose(piece, random) {
    const score = new Score();
    const { tonic, mode } = piece;
    const soundfont = piece.soundfont;
    const richKits = soundfont === soundfonts[0];
    const style = piece.style;

    const instrument = {
        chords: random.pick(programs.chords),
        pad: random.pick(programs.pad),
        bass: random.pick(programs.bass),
        melody: random.pick(programs.melody),
    };
    for (const [part, program] of Object.entries(instrument)) score.program(channels[part], program);
    score.program(channels.drums, richKits ? random.pick([0, 8, 16, 32]) : 0);
    const pans = { melody: random.integer(50, 78), chords: random.integer(30, 50), bass: 64, pad: random.integer(80, 100), drums: 64 };
    for (const [part, pan] of Object.entries(pans)) {
        score.control(0, channels[part], 10, pan);
        score.control(0, channels[part], 91, random.integer(20, 60));
    }
    if (piece.detuneCents !== 0) {
        // Default bend range is ±2 semitones: 8192 steps per 200 cents.
        const value = Math.round(8192 + (piece.detuneCents / 200) * 8192);
        for (const channel of Object.values(channels)) score.bend(channel, value);
    }

    const sevenths = random.pick([0, 0.25, 0.5]);
    const progressions = random.shuffled(progressionsOf[mode]).slice(0, 2);
    const drumPattern = style.drums;
    const bassFigure = style.bass;
    const compFigure = style.comp;
    const usePad = random.chance(0.5);
    const swingRatio = piece.swing ? random.between(0.62, 0.68) : 0.5;
    const humanise = (beats) => beats + random.between(-0.008, 0.008);

    // Beat position (from the very start of the file, in beats of the tempo
    // map) to tick; the tempo map is in `piece.parts`, all in the same ticks.
    const tick = (beat) => Math.max(0, Math.round(beat * ticksPerBeat));
    let beatOffset = 0;
    for (const part of piece.parts) {
        score.tempo(tick(beatOffset), part.bpm);
        beatOffset += part.beats;
    }

    let previousVoicing = null;
    let melodyPitch = 60 + tonic + (tonic < 5 ? 12 : 0);
    const scale = scaleOf[mode];

    // Lays one bar of every instrument. `level` scales velocities.
    function bar(start, length, chordName, nextChordName, arrangement) {
        const at = (beat) => start + swung(beat, swingRatio);
        const end = start + length;
        const clipEnd = (b) => Math.min(b, end - 0.02);
        const level = arrangement.level;
        const withSeventh = chordName !== tonicChord[mode] && random.chance(sevenths);
        const pcs = chordPitchClasses(tonic, mode, chordName, withSeventh);
        const voicing = voiceLead(pcs, previousVoicing);
        previousVoicing = voicing;
        const root = pcs[0];

        // Chords.
        for (const [b, len] of (arrangement.comp ?? compFigure)) {
            if (b >= length) continue;
            const accent = b === 0 ? 8 : 0;
            for (const p of voicing)
                score.note(channels.chords, tick(humanise(at(b))), tick(clipEnd(at(b) + len)), p,
                    level * (68 + accent + random.integer(-8, 8)));
        }
        if (arrangement.pad)
            for (const p of voicing)
                score.note(channels.pad, tick(start), tick(clipEnd(end)), p + 12, level * random.integer(40, 55));

        // Bass.
        if (arrangement.bass) {
            const bassRoot = 28 + ((root - 4 + 12) % 12);
            const nextRoot = chordPitchClasses(tonic, mode, nextChordName, false)[0];
            const target = 28 + ((nextRoot - 4 + 12) % 12);
            const third = pcs[1];
            const pitchOf = {
                root: bassRoot, fifth: bassRoot + 7, octave: bassRoot + 12,
                third: bassRoot + ((third - root + 12) % 12),
                approach: target + (target > bassRoot ? -1 : 1),
            };
            for (const [b, len, what] of bassFigure) {
                if (b >= length) continue;
                score.note(channels.bass, tick(humanise(at(b))), tick(clipEnd(at(b) + len * 0.92)), pitchOf[what],
                    level * (88 + (b === 0 ? 10 : 0) + random.integer(-10, 6)));
            }
        }

        // Melody: a walk on the scale, landing on chord tones on strong beats.
        if (arrangement.melody) {
            const rhythm = [];
            for (let b = 0; b < 4;) {
                if (random.chance(0.12)) { b += random.pick([0.5, 1]); continue; }
                let len = random.pick(piece.syncopated ? [0.5, 0.5, 1, 1.5, 0.75] : [0.5, 1, 1, 1.5, 2]);
                if (b + len > 4) len = 4 - b;
                rhythm.push([b, len]);
                b += len;
            }
            const pitchClassesHere = scale.map((s) => (tonic + s) % 12);
            if (mode === 'minor' && chordName === 'V') pitchClassesHere[6] = (tonic + 11) % 12;
            for (const [b, len] of rhythm) {
                if (b >= length) continue;
                const strong = Number.isInteger(b) && b % 2 === 0;
                let step = random.pick([-2, -1, -1, 1, 1, 2, 0, 3, -3]);
                if (melodyPitch > 84) step = -Math.abs(step) - 1;
                if (melodyPitch < 64) step = Math.abs(step) + 1;
                let candidate = melodyPitch;
                const direction = Math.sign(step);
                for (let moved = 0; moved < Math.abs(step);) {
                    candidate += direction;
                    if (pitchClassesHere.includes(((candidate % 12) + 12) % 12)) ++moved;
                }
                if (strong) {
                    // Nearest chord tone.
                    for (let d = 0; d < 7; ++d) {
                        if (pcs.includes((candidate + d) % 12)) { candidate += d; break; }
                        if (pcs.includes((candidate - d + 12) % 12)) { candidate -= d; break; }
                    }
                }
                melodyPitch = candidate;
                score.note(channels.melody, tick(humanise(at(b))), tick(clipEnd(at(b) + len * 0.9)), melodyPitch,
                    level * ((strong ? 92 : 80) + random.integer(-12, 10)));
            }
        }

        // Drums.
        if (arrangement.drums !== 'none') {
            const light = arrangement.drums === 'light';
            const hit = (note, step, velocity) => {
                const b = step / 4;
                if (b >= length) return;
                score.note(channels.drums, tick(at(b) + random.between(-0.004, 0.004)), tick(at(b) + 0.1), note,
                    level * (velocity + random.integer(-8, 8)));
            };
            const pattern = drumPatterns[drumPattern];
            for (const s of pattern.kick) if (!light || s % 8 === 0) hit(drum.kick, s, s % 8 === 0 ? 110 : 96);
            if (!light) for (const s of pattern.snare) hit(random.chance(0.15) ? drum.clap : drum.snare, s, 104);
            if (!light) for (const s of pattern.ghost ?? []) hit(drum.snare, s, 42);
            for (const s of pattern.hat ?? []) hit(drum.hat, s, s % 4 === 0 ? 82 : 62);
            for (const s of pattern.openHat ?? []) if (!light) hit(drum.openHat, s, 70);
            for (const s of pattern.ride ?? []) hit(drum.ride, s, s % 4 === 0 ? 80 : 64);
            if (arrangement.crash) hit(drum.crash, 0, 100);
            if (arrangement.fill && !light && length >= 4) {
                const toms = [drum.highTom, drum.midTom, drum.lowTom, drum.snare];
                for (let s = 12; s < 16; ++s) hit(toms[s - 12], s, 90 + (s - 12) * 5);
            }
        }
    }

    // Lays the final chord with a last hit, held to the end of the music.
    function finalChord(start, length, level) {
        const pcs = chordPitchClasses(tonic, mode, tonicChord[mode], false);
        const voicing = voiceLead(pcs, previousVoicing);
        const end = start + length - 0.05;
        for (const p of voicing) score.note(channels.chords, tick(start), tick(end), p, level * 80);
        score.note(channels.bass, tick(start), tick(end), 28 + ((tonic - 4 + 12) % 12), level * 96);
        score.note(channels.melody, tick(start), tick(end), 72 + tonic, level * 80);
        score.note(channels.drums, tick(start), tick(start + 0.1), drum.kick, level * 110);
        score.note(channels.drums, tick(start), tick(start + 0.1), drum.crash, level * 100);
    }

    const levels = { quiet: 0.7, normal: 0.9, loud: 1.0 };
    const volumes = { quiet: 38, normal: 100, loud: 124 };

    // Lays a stretch of music: whole bars from `start` for `beats` beats, the
    // last bars as the cadence (V then the held tonic) when `final`.
    const totalBeats = piece.parts.reduce((sum, p) => sum + p.beats, 0);
    let currentSection = null;
    function stretch(start, beats, final, sectionOf, firstBlock) {
        const barsPerChord = piece.parts[0].bpm > 140 ? 2 : 1;
        const wholeBars = Math.floor(beats / 4);
        const bodyBars = final ? Math.max(0, wholeBars - 1) : wholeBars;
        for (let i = 0; i < bodyBars; ++i) {
            const barStart = start + 4 * i;
            const block = firstBlock + Math.floor(i / (4 * barsPerChord));
            const progression = progressions[Math.floor(block / 2) % 2];
            const chordAt = (k) => progression[Math.floor(k / barsPerChord) % 4];
            let chordName = chordAt(i % (4 * barsPerChord));
            let nextName = chordAt((i + 1) % (4 * barsPerChord));
            if (final && i === bodyBars - 1) chordName = 'V';
            if (final && i === bodyBars - 2) nextName = 'V';
            const section = sectionOf(barStart / totalBeats, block);
            if (section.name !== currentSection) {
                currentSection = section.name;
                for (const channel of Object.values(channels))
                    score.control(tick(barStart - 0.05), channel, 7, volumes[section.level]);
            }
            bar(barStart, 4, chordName, nextName, {
                ...section.arrangement,
                level: levels[section.level],
                crash: i % (4 * barsPerChord) === 0 && section.arrangement.drums === 'full',
                fill: i % (4 * barsPerChord) === 4 * barsPerChord - 1,
            });
        }
        const rest = beats - 4 * bodyBars;
        if (final) {
            finalChord(start + 4 * bodyBars, rest, levels.normal);
        } else if (rest > 0.5) {
            // The part ends between bar lines: a tonic bar cut short, with a fill.
            bar(start + 4 * bodyBars, rest, tonicChord[mode], tonicChord[mode],
                { drums: 'full', bass: true, melody: false, pad: usePad, level: levels.normal, fill: true });
        }
    }

    const full = { drums: 'full', bass: true, melody: true, pad: usePad };
    const sectionOf = piece.set === 'long'
        ? (fraction) => {
            // Intro, verse, breakdown (quiet: no drums, no bass), build, loud chorus, outro.
            if (fraction < 0.1) return { name: 'intro', level: 'normal', arrangement: { drums: 'light', bass: true, melody: false, pad: true } };
            if (fraction < 0.38) return { name: 'verse', level: 'normal', arrangement: full };
            if (fraction < 0.55) return { name: 'breakdown', level: 'quiet', arrangement: { drums: 'none', bass: false, melody: true, pad: true, comp: compFigures.sustain } };
            if (fraction < 0.6) return { name: 'build', level: 'normal', arrangement: { drums: 'light', bass: true, melody: false, pad: true } };
            if (fraction < 0.9) return { name: 'chorus', level: 'loud', arrangement: { ...full, pad: true } };
            return { name: 'outro', level: 'normal', arrangement: { drums: 'light', bass: true, melody: true, pad: usePad } };
        }
        : (fraction, block) => {
            if (block === 0) return { name: 'intro', level: 'normal', arrangement: { drums: 'light', bass: true, melody: false, pad: usePad } };
            if (block % 4 === 3) return { name: `light${block}`, level: 'normal', arrangement: { drums: 'light', bass: true, melody: false, pad: true } };
            return { name: 'full', level: block % 4 === 2 ? 'loud' : 'normal', arrangement: full };
        };

    const lead = piece.leadBeats;
    const tail = piece.tailBeats;
    if (piece.parts.length === 1) {
        stretch(lead, totalBeats - lead - tail, true, sectionOf, 0);
    } else {
        stretch(lead, piece.parts[0].beats - lead, false, sectionOf, 0);
        // The second part goes on with the song rather than starting over.
        stretch(piece.parts[0].beats, piece.parts[1].beats - tail, true, sectionOf, 1);
    }
    return midiFile(score.events, tick(totalBeats));
}

// ---------------------------------------------------------------- the corpus

const styles = {
    straight: [
        { drums: 'rock', bass: bassFigures.rootFifth, comp: compFigures.halves },
        { drums: 'fourFloor', bass: bassFigures.octaves, comp: compFigures.offbeats },
        { drums: 'rockPush', bass: bassFigures.quarters, comp: compFigures.quarters },
        { drums: 'rock', bass: bassFigures.eighths, comp: compFigures.sustain },
    ],
    slow: [
        { drums: 'slowSixteenths', bass: bassFigures.whole, comp: compFigures.sustain },
        { drums: 'slowSixteenths', bass: bassFigures.rootFifth, comp: compFigures.halves },
    ],
    fast: [
        { drums: 'fastEighths', bass: bassFigures.rootFifth, comp: compFigures.halves },
        { drums: 'fastEighths', bass: bassFigures.quarters, comp: compFigures.sustain },
    ],
    syncopated: [
        { drums: 'funk', bass: bassFigures.syncopated, comp: compFigures.syncopated },
        { drums: 'syncopated', bass: bassFigures.push, comp: compFigures.charleston },
    ],
    swung: [
        { drums: 'shuffle', bass: bassFigures.walking, comp: compFigures.charleston },
        { drums: 'shuffle', bass: bassFigures.quarters, comp: compFigures.halves },
    ],
};

function styleFor(bpm, swing, syncopated, random) {
    if (swing) return random.pick(styles.swung);
    if (syncopated) return random.pick(styles.syncopated);
    if (bpm < 85) return random.pick(styles.slow);
    if (bpm > 150) return random.pick(styles.fast);
    return random.pick(styles.straight);
}

// Silence in beats at a tempo, between 0.5 and 2 s.
function silenceBeats(bpm, random) {
    return (random.between(0.5, 2) * bpm) / 60;
}

function keyName(tonic, mode) { return `${keyNames[tonic]}-${mode}`; }

function corpus() {
    const random = generator(corpusSeed);
    const pieces = [];
    let soundfontTurn = 0;
    const nextSoundfont = () => soundfonts[soundfontTurn++ % soundfonts.length];

    // Music: every key twice, once in the slower and once in the faster half of
    // 48 tempos spread evenly over 70–180 BPM.
    const tempos = Array.from({ length: 48 }, (_, i) => Math.round(70 + (i * 110) / 47));
    const keys = Array.from({ length: 24 }, (_, k) => ({ tonic: k % 12, mode: k < 12 ? 'major' : 'minor' }));
    const slowOrder = random.shuffled([...Array(24).keys()]);
    const fastOrder = random.shuffled([...Array(24).keys()]);
    const music = [];
    for (let k = 0; k < 24; ++k) {
        music.push({ ...keys[k], bpm: tempos[slowOrder[k]] });
        music.push({ ...keys[k], bpm: tempos[24 + fastOrder[k]] });
    }
    const detunes = [15, -20, 10, -15, 20, -12];
    const detuned = new Map(random.shuffled([...Array(48).keys()]).slice(0, detunes.length).map((p, i) => [p, detunes[i]]));
    const encoded = random.shuffled([...Array(48).keys()]).slice(0, 6);
    music.forEach((m, i) => {
        const swing = i % 6 === 1 || i % 6 === 4 ? random.chance(0.6) : false;
        const syncopated = !swing && random.chance(0.3);
        const durationTarget = random.between(60, 90);
        const beats = Math.floor((durationTarget * m.bpm) / 60);
        pieces.push({
            set: 'music', ...m, swing, syncopated, detuneCents: detuned.get(i) ?? 0,
            name: `music/${String(i + 1).padStart(2, '0')}-${keyName(m.tonic, m.mode)}-${m.bpm}bpm`,
            parts: [{ bpm: m.bpm, beats }],
            encodings: encoded.includes(i) ? [encoded.indexOf(i) % 2 ? 'aac' : 'mp3'] : [],
        });
    });

    // Tempo changes at 60 s exactly: the first part is `bpm` beats long.
    const changes = [[100, 130], [120, 90], [128, 140], [90, 120], [140, 105], [110, 82]];
    const changeKeys = random.shuffled(keys).slice(0, changes.length);
    changes.forEach(([first, second], i) => {
        const { tonic, mode } = changeKeys[i];
        pieces.push({
            set: 'change', tonic, mode, bpm: first, changeTo: second, swing: false, syncopated: i % 3 === 2, detuneCents: 0,
            name: `change/${String(i + 1).padStart(2, '0')}-${keyName(tonic, mode)}-${first}to${second}bpm`,
            parts: [{ bpm: first, beats: first }, { bpm: second, beats: second }],
            encodings: [],
        });
    });

    // Long pieces of exactly 240 s with a quiet breakdown; the first also as
    // FLAC, MP3 and AAC for the decoder.
    const longs = [[2, 'major', 124], [9, 'minor', 96], [5, 'major', 140], [4, 'minor', 110]];
    longs.forEach(([tonic, mode, bpm], i) => {
        pieces.push({
            set: 'long', tonic, mode, bpm, swing: false, syncopated: i === 3, detuneCents: 0,
            name: `long/${String(i + 1).padStart(2, '0')}-${keyName(tonic, mode)}-${bpm}bpm`,
            parts: [{ bpm, beats: (240 * bpm) / 60 }],
            encodings: i === 0 ? ['flac', 'mp3', 'aac'] : [],
        });
    });

    for (const piece of pieces) {
        piece.soundfont = nextSoundfont();
        const first = piece.parts[0].bpm;
        const last = piece.parts[piece.parts.length - 1].bpm;
        piece.leadBeats = silenceBeats(first, random);
        piece.tailBeats = silenceBeats(last, random);
        piece.style = styleFor(first, piece.swing, piece.syncopated, random);
        piece.duration = piece.parts.reduce((sum, p) => sum + (p.beats * 60) / p.bpm, 0);
    }
    return pieces;
}

function main() {
    const outDir = process.argv[2];
    if (!outDir) {
        console.error('usage: node compose.mjs OUTDIR');
        process.exit(2);
    }
    fs.mkdirSync(path.join(outDir, 'midi'), { recursive: true });
    const pieces = corpus();
    const jobs = [];
    const labels = [];
    const extension = { mp3: 'mp3', aac: 'm4a', flac: 'flac' };
    for (const piece of pieces) {
        // Every piece gets its own stream, so one piece's choices do not shift the next.
        const random = generator(corpusSeed ^ hash(piece.name));
        const midiName = `midi/${piece.name.replace('/', '-')}.mid`;
        fs.writeFileSync(path.join(outDir, midiName), compose(piece, random));
        const frames = Math.round(piece.duration * sampleRate);
        const duration = frames / sampleRate;
        const encodes = piece.encodings.map((e) => `${e}:${piece.name}.${extension[e]}`);
        jobs.push([midiName, piece.soundfont, `${piece.name}.wav`, frames, encodes.join(',') || '-'].join(' '));
        const label = (file, encoding) => ({
            file, set: piece.set, key: { tonic: piece.tonic, mode: piece.mode }, bpm: piece.bpm,
            changes: piece.changeTo ? [{ at: 60, bpm: piece.changeTo }] : [],
            swing: piece.swing, syncopated: piece.syncopated, detuneCents: piece.detuneCents,
            encoding, duration,
        });
        labels.push(label(`${piece.name}.wav`, 'wav'));
        for (const e of piece.encodings) labels.push(label(`${piece.name}.${extension[e]}`, e));
    }
    fs.writeFileSync(path.join(outDir, 'jobs.txt'), jobs.join('\n') + '\n');
    fs.writeFileSync(path.join(outDir, 'labels.pending'), labels.map((l) => JSON.stringify(l)).join('\n') + '\n');
    console.error(`composed ${pieces.length} pieces, ${labels.length} labelled files`);
}

function hash(text) {
    let h = 2166136261;
    for (const c of text) h = Math.imul(h ^ c.charCodeAt(0), 16777619);
    return h >>> 0;
}

main();

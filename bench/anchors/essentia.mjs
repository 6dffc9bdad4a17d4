#!/usr/bin/env node
// essentia.mjs MODE FILE…: Essentia's extractors (the essentia.js package under
// Node) as bench anchors, on the mono mix at 44.1 kHz decoded by ffmpeg.
//   key       KeyExtractor, default profile ('bgate')
//   key-edma  KeyExtractor, profile 'edma'
//   rhythm    RhythmExtractor2013, method 'multifeature'
// One JSON line per file on stdout, in order:
//   {"file": F, "key": {"tonic": 0-11, "mode": "major"|"minor"} or null, "seconds": t}
//   {"file": F, "bpm": b or null, "seconds": t}
// t is the extractor's own time, not decoding. A file that cannot be read gets
// {"file": F, "error": text} and the program exits 1 at the end.
// Installs the pinned package (npm ci) on first use.

import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const sampleRate = 44100;
const modes = ['key', 'key-edma', 'rhythm'];

function installPackages() {
    if (fs.existsSync(path.join(here, 'node_modules', 'essentia.js'))) return;
    console.error('essentia.mjs: installing essentia.js (npm ci)');
    // npm's chatter goes to stderr: stdout carries only the JSON lines.
    const result = spawnSync('npm', ['ci', '--no-audit', '--no-fund'], { cwd: here, stdio: ['ignore', 2, 2] });
    if (result.status !== 0) {
        console.error('essentia.mjs: npm ci failed');
        process.exit(1);
    }
}

function readSamples(file) {
    return new Promise((resolve, reject) => {
        const args = ['-v', 'error', '-nostdin', '-i', file, '-f', 'f32le', '-ac', '1', '-ar', String(sampleRate), '-'];
        const ffmpeg = spawn('ffmpeg', args, { stdio: ['ignore', 'pipe', 'inherit'] });
        const chunks = [];
        ffmpeg.stdout.on('data', (chunk) => chunks.push(chunk));
        ffmpeg.on('error', () => reject(new Error('cannot start ffmpeg')));
        ffmpeg.on('close', (code) => {
            if (code !== 0) return reject(new Error(`ffmpeg could not read ${file}`));
            const bytes = Buffer.concat(chunks);
            const count = Math.floor(bytes.length / 4);
            // A copy, so the floats start on an aligned offset.
            resolve(new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + count * 4)));
        });
    });
}

// Essentia names keys by letter with sharps or flats ('C#', 'Eb', 'Bb').
const letters = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };
function keyOf(name, scale) {
    const match = /^([A-G])([#b]*)$/.exec(name ?? '');
    if (!match || (scale !== 'major' && scale !== 'minor')) return null;
    let tonic = letters[match[1]];
    for (const accidental of match[2]) tonic += accidental === '#' ? 1 : -1;
    return { tonic: ((tonic % 12) + 12) % 12, mode: scale };
}

function analyse(essentia, mode, samples) {
    const vector = essentia.arrayToVector(samples);
    try {
        const start = performance.now();
        let result;
        if (mode === 'rhythm') {
            result = essentia.RhythmExtractor2013(vector, 208, 'multifeature', 40);
        } else {
            // Every parameter at its default except the profile.
            const profile = mode === 'key-edma' ? 'edma' : 'bgate';
            result = essentia.KeyExtractor(vector, true, 4096, 4096, 12, 3500, 60, 25, 0.2, profile, sampleRate,
                0.0001, 440, 'cosine', 'hann');
        }
        const seconds = (performance.now() - start) / 1000;
        if (mode === 'rhythm') {
            for (const output of [result.ticks, result.estimates, result.bpmIntervals]) output?.delete?.();
            const bpm = Number.isFinite(result.bpm) && result.bpm > 0 ? result.bpm : null;
            return { bpm, seconds };
        }
        // No strength means no tonal content: no key, rather than an arbitrary one.
        const key = result.strength > 0 ? keyOf(result.key, result.scale) : null;
        return { key, seconds };
    } finally {
        vector.delete();
    }
}

async function main() {
    const [mode, ...files] = process.argv.slice(2);
    if (!modes.includes(mode) || files.length === 0) {
        console.error(`usage: essentia.mjs ${modes.join('|')} FILE...`);
        process.exit(2);
    }
    installPackages();
    const require = createRequire(import.meta.url);
    const { Essentia, EssentiaWASM } = require('essentia.js');
    const essentia = new Essentia(EssentiaWASM);
    let status = 0;
    for (const file of files) {
        let line;
        try {
            const samples = await readSamples(file);
            const { seconds, ...reading } = analyse(essentia, mode, samples);
            line = { file, ...reading, seconds: Math.round(seconds * 1e6) / 1e6 };
        } catch (failure) {
            line = { file, error: String(failure?.message ?? failure) };
            status = 1;
        }
        process.stdout.write(JSON.stringify(line) + '\n');
    }
    process.exitCode = status;
}

main();

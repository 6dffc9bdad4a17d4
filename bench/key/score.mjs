// Scores key readings against the corpus labels.
//
//   node score.mjs [--table-only] LABELS.jsonl SET NAME=RESULTS.jsonl ...
//
// Prints one table row per tool: exact accuracy, MIREX weighted score (1 exact,
// 0.5 fifth either way in the same mode, 0.3 relative, 0.2 parallel, else 0),
// time per file and per minute of audio; then, for the first tool (ours), every
// file it misses with the kind of miss and what the other tools read there, and
// the files where it reports key sections (every piece of the corpus holds one key).

import fs from 'node:fs';
import path from 'node:path';

const tableOnly = process.argv[2] === '--table-only';
const [labelsFile, set, ...tools] = process.argv.slice(tableOnly ? 3 : 2);
const corpus = path.dirname(labelsFile);
const readLines = (file) => fs.readFileSync(file, 'utf8').split('\n').filter((l) => l.trim()).map((l) => JSON.parse(l));
const labels = readLines(labelsFile).filter((l) => l.set === set);

const names = ['C', 'C#', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B'];
const keyName = (key) => (key ? `${names[key.tonic]} ${key.mode}` : 'none');
const modulo = (value) => ((value % 12) + 12) % 12;

// The kind of an estimate against the reference, with its MIREX weight.
function kind(reference, estimate) {
    if (!estimate) return ['none', 0];
    const up = modulo(estimate.tonic - reference.tonic);
    if (estimate.mode === reference.mode) {
        if (up === 0) return ['exact', 1];
        if (up === 7 || up === 5) return ['fifth', 0.5];
        return ['other', 0];
    }
    const relative = reference.mode === 'major' ? 9 : 3;
    if (up === relative) return ['relative', 0.3];
    if (up === 0) return ['parallel', 0.2];
    return ['other', 0];
}

const results = tools.map((spec) => {
    const [name, file] = spec.split('=');
    const byFile = new Map();
    if (fs.existsSync(file)) for (const line of readLines(file)) byFile.set(path.relative(corpus, path.resolve(line.file)), line);
    return { name, byFile };
});

const pad = (text, width) => String(text).padEnd(width);
const padLeft = (text, width) => String(text).padStart(width);
console.log(`${labels.length} files in the "${set}" set, ${(labels.reduce((s, l) => s + l.duration, 0) / 60).toFixed(1)} min of audio\n`);
console.log(`${pad('tool', 16)}${padLeft('files', 6)}${padLeft('exact', 8)}${padLeft('MIREX', 8)}${padLeft('fifth', 7)}` +
    `${padLeft('rel', 5)}${padLeft('par', 5)}${padLeft('other', 7)}${padLeft('s/file', 9)}${padLeft('s/min', 9)}`);
for (const { name, byFile } of results) {
    let read = 0, score = 0, seconds = 0, minutes = 0;
    const kinds = { exact: 0, fifth: 0, relative: 0, parallel: 0, other: 0, none: 0 };
    for (const label of labels) {
        const line = byFile.get(label.file);
        if (!line) continue;
        ++read;
        const [what, weight] = kind(label.key, line.error ? null : line.key);
        ++kinds[what];
        score += weight;
        seconds += line.seconds ?? 0;
        minutes += label.duration / 60;
    }
    if (read === 0) {
        console.log(`${pad(name, 16)}  no results`);
        continue;
    }
    console.log(`${pad(name, 16)}${padLeft(read, 6)}${padLeft((kinds.exact / read).toFixed(3), 8)}${padLeft((score / read).toFixed(3), 8)}` +
        `${padLeft(kinds.fifth, 7)}${padLeft(kinds.relative, 5)}${padLeft(kinds.parallel, 5)}${padLeft(kinds.other + kinds.none, 7)}` +
        `${padLeft((seconds / read).toFixed(4), 9)}${padLeft((seconds / minutes).toFixed(4), 9)}`);
}

if (tableOnly) process.exit(0);
const [ours, ...others] = results;
const misses = labels.filter((label) => {
    const line = ours.byFile.get(label.file);
    return line && kind(label.key, line.key)[0] !== 'exact';
});
console.log(`\n${ours.name} misses ${misses.length} file(s):`);
for (const label of misses) {
    const line = ours.byFile.get(label.file);
    const [what] = kind(label.key, line.key);
    const extras = [];
    if (line.alternative) extras.push(`runner-up ${keyName(line.alternative)}`);
    if (line.confidence) extras.push(line.confidence);
    if (label.detuneCents) extras.push(`detuned ${label.detuneCents} c, read ${line.tuning} c`);
    if (label.encoding && label.encoding !== 'wav') extras.push(label.encoding);
    const elsewhere = others.map(({ name, byFile }) => `${name} ${keyName(byFile.get(label.file)?.key)}`).join(', ');
    console.log(`  ${pad(label.file, 34)} ${pad(keyName(label.key), 10)} read ${pad(keyName(line.key), 10)} ${pad(what, 9)}` +
        `${extras.join(', ')}${elsewhere ? ` | ${elsewhere}` : ''}`);
}

const sectioned = labels.filter((label) => (ours.byFile.get(label.file)?.sections ?? []).length > 0);
console.log(`\n${ours.name} reports key sections in ${sectioned.length} of ${labels.length} single-key file(s):`);
for (const label of sectioned) {
    const sections = ours.byFile.get(label.file).sections;
    console.log(`  ${pad(label.file, 34)} ${pad(keyName(label.key), 10)} ` +
        sections.map((s) => `${s.start}-${s.end} s ${keyName(s.key)}`).join(' | '));
}

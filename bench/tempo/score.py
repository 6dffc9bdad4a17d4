"""Scores tempo readings against the corpus labels.

score.py LABELS OUTDIR TOOL... where OUTDIR/TOOL.jsonl holds one JSON line per
file with at least "file", "bpm" and "seconds" (ours also "alternative",
"sections" and "firstBeat").

A reading is right (Accuracy1) within 4 % of the truth; Accuracy2 also takes
2, 1/2, 3 and 1/3 times the truth. A piece with a tempo change is right for any
of its part tempos: a whole-file reading of such a piece may name either part.
"""
import json
import statistics
import sys

TOLERANCE = 0.04
OCTAVES = (1, 2, 0.5, 3, 1 / 3)


def load(path):
    with open(path) as lines:
        return [json.loads(line) for line in lines if line.strip()]


def truths(label):
    return [label["bpm"]] + [change["bpm"] for change in label.get("changes") or []]


def within(bpm, truth, factors=(1,)):
    return bpm is not None and any(abs(bpm / (truth * f) - 1) <= TOLERANCE for f in factors)


def right(bpm, label, factors=(1,)):
    return any(within(bpm, truth, factors) for truth in truths(label))


def in_core(label):
    return 80 <= label["bpm"] <= 160


def share(hits):
    return f"{sum(hits) / len(hits):.3f} ({sum(hits)}/{len(hits)})" if hits else "-"


def why(reading, label):
    bpm = reading.get("bpm")
    if bpm is None:
        return "no reading" + (f": {reading['error']}" if "error" in reading else "")
    truth = label["bpm"]
    for factor, name in ((2, "double"), (0.5, "half"), (3, "x3"), (1 / 3, "x1/3"), (1.5, "x3/2"), (2 / 3, "x2/3"), (0.75, "x3/4"), (4 / 3, "x4/3")):
        if right(bpm, label, (factor,)):
            return name
    return f"off by {bpm / truth - 1:+.1%}"


def main():
    labels_path, out, tools = sys.argv[1], sys.argv[2], sys.argv[3:]
    labels = {label["file"]: label for label in load(labels_path)}
    minutes = {name: (label.get("duration") or 0) / 60 for name, label in labels.items()}
    print(f"{'tool':10} {'Acc1 all':>16} {'Acc2 all':>16} {'Acc1 80-160':>16} {'Acc2 80-160':>16} {'s/file':>8} {'s/min':>7} {'s/4-min file':>13}")
    results = {}
    for tool in tools:
        readings = {r["file"]: r for r in load(f"{out}/{tool}.jsonl")}
        results[tool] = readings
        rows = [(readings.get(name, {}), label) for name, label in labels.items()]
        acc1 = [right(r.get("bpm"), l) for r, l in rows]
        acc2 = [right(r.get("bpm"), l, OCTAVES) for r, l in rows]
        core1 = [right(r.get("bpm"), l) for r, l in rows if in_core(l)]
        core2 = [right(r.get("bpm"), l, OCTAVES) for r, l in rows if in_core(l)]
        seconds = [r["seconds"] for r, _ in rows if "seconds" in r]
        per_minute = [r["seconds"] / minutes[l["file"]] for r, l in rows if "seconds" in r and minutes[l["file"]] > 0]
        long_files = [r["seconds"] for r, l in rows if "seconds" in r and abs(minutes[l["file"]] - 4) < 0.01]
        print(f"{tool:10} {share(acc1):>16} {share(acc2):>16} {share(core1):>16} {share(core2):>16} "
              f"{statistics.mean(seconds) if seconds else 0:8.3f} {statistics.mean(per_minute) if per_minute else 0:7.3f} "
              f"{statistics.mean(long_files) if long_files else 0:13.3f}")

    if "ours" not in results:
        return
    ours = results["ours"]
    rows = [(ours.get(name, {}), label) for name, label in labels.items()]
    either = [right(r.get("bpm"), l) or right(r.get("alternative"), l) for r, l in rows]
    print(f"\nours, main tempo or runner-up within 4 %: {share(either)}")
    for set_name in sorted({l.get("set") for l in labels.values()}):
        part = [(r, l) for r, l in rows if l.get("set") == set_name]
        print(f"  set {set_name}: Acc1 {share([right(r.get('bpm'), l) for r, l in part])}, "
              f"Acc2 {share([right(r.get('bpm'), l, OCTAVES) for r, l in part])}")
    confidences = [(r.get("confidence") or {}).get("level") for r, _ in rows]
    print("  confidence: " + ", ".join(f"{level} {confidences.count(level)}" for level in ("high", "medium", "unsure", None) if confidences.count(level)))

    print("\nsections (ours)")
    steady = [(r, l) for r, l in rows if not l.get("changes")]
    spurious = [l["file"] for r, l in steady if r.get("sections")]
    print(f"  steady pieces with sections: {len(spurious)}/{len(steady)}" + (f": {', '.join(spurious)}" if spurious else ""))
    errors = []
    for r, l in rows:
        changes = l.get("changes") or []
        if not changes:
            continue
        sections = r.get("sections") or []
        found = [s["start"] for s in sections[1:]]
        tempos = [s["bpm"] for s in sections]
        truth = [c["at"] for c in changes]
        nearest = [min((abs(f - t) for f in found), default=None) for t in truth]
        errors += [n for n in nearest if n is not None]
        shown = ", ".join(f"{f:.2f}" for f in found) or "none"
        print(f"  {l['file']}: truth {', '.join(f'{t:.2f}' for t in truth)} "
              f"({l['bpm']} -> {', '.join(str(c['bpm']) for c in changes)}); found {shown} "
              f"(tempos {', '.join(f'{t:g}' for t in tempos) or '-'})")
    changed = [l for l in labels.values() if l.get("changes")]
    if changed:
        with_two = sum(1 for name, l in labels.items() if l.get("changes") and len((ours.get(name) or {}).get("sections") or []) == len(l["changes"]) + 1)
        print(f"  change pieces with the right number of sections: {with_two}/{len(changed)}")
        if errors:
            print(f"  boundary error: median {statistics.median(errors):.2f} s, mean {statistics.mean(errors):.2f} s, worst {max(errors):.2f} s")

    print("\nfirst beats (ours, steady pieces read at the tempo, its half or its double)")
    offsets = []
    for r, l in steady:
        bpm, first, lead = r.get("bpm"), r.get("firstBeat"), r.get("leadIn")
        if bpm is None or first is None or lead is None:
            continue
        truth = l["bpm"]
        if within(bpm, truth, (1, 0.5)):
            period = 60 / truth
        elif within(bpm, truth, (2,)):
            period = 30 / truth
        else:
            continue
        off = (first - lead) % period
        offsets.append((min(off, period - off), l["file"]))
    if offsets:
        values = [o for o, _ in offsets]
        print(f"  distance to the true grid (first note at the lead-in): median {1000 * statistics.median(values):.1f} ms, "
              f"worst {1000 * max(values):.1f} ms over {len(values)} pieces")
        for off, name in sorted(offsets, reverse=True):
            if off > 0.05:
                print(f"  off the grid by {1000 * off:.0f} ms: {name}")

    print("\nour misses (Accuracy1)")
    for r, l in rows:
        if right(r.get("bpm"), l):
            continue
        tags = [t for t in ("swing", "syncopated") if l.get(t)]
        alt = r.get("alternative")
        print(f"  {l['file']} [{l.get('set')}{', ' + ', '.join(tags) if tags else ''}]: truth {l['bpm']}"
              f"{' -> ' + ', '.join(str(c['bpm']) for c in l['changes']) if l.get('changes') else ''}, "
              f"ours {r.get('bpm')} ({why(r, l)})"
              f"{f', runner-up {alt} ' + ('right' if right(alt, l) else 'wrong') if alt is not None else ''}"
              f"{', inside 80-160' if in_core(l) else ''}")


if __name__ == "__main__":
    main()

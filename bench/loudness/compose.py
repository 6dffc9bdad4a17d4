#!/usr/bin/env python3
"""Writes a few multi-instrument MIDI pieces of about four minutes, with quiet
and loud sections and instruments spread across the stereo field, for
FluidSynth to render into realistic stereo music: compose.py OUT_DIR"""

import random
import struct
import sys
from pathlib import Path

TICKS = 480  # per beat
MAJOR = [0, 2, 4, 5, 7, 9, 11]
PROGRESSION = [0, 4, 5, 3]  # I V vi IV, as scale degrees

# name, tempo, tonic (MIDI note), lead program, pad program, seed
PIECES = [
    ("pop-120", 120, 60, 81, 48, 1),
    ("ballad-72", 72, 57, 73, 49, 2),
    ("dance-128", 128, 62, 80, 89, 3),
]
# section name, bars, dynamics (0..1), which parts play
SECTIONS = [
    ("intro", 8, 0.35, {"pad", "piano"}),
    ("verse", 16, 0.6, {"drums", "bass", "piano"}),
    ("chorus", 16, 0.95, {"drums", "bass", "piano", "pad", "lead"}),
    ("break", 8, 0.3, {"pad"}),
    ("verse", 16, 0.65, {"drums", "bass", "piano", "pad"}),
    ("chorus", 16, 1.0, {"drums", "bass", "piano", "pad", "lead"}),
]
SECONDS = 240


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def chord(tonic, degree):
    return [tonic + MAJOR[(degree + step) % 7] + 12 * ((degree + step) // 7) for step in (0, 2, 4)]


def compose(tempo, tonic, lead_program, pad_program, seed):
    rng = random.Random(seed)
    events = []  # (tick, order, bytes): note-offs sort before note-ons at the same tick

    def note(channel, tick, length, pitch, velocity):
        velocity = max(1, min(127, int(velocity + rng.uniform(-6, 6))))
        events.append((tick, 1, bytes([0x90 | channel, pitch, velocity])))
        events.append((tick + length, 0, bytes([0x80 | channel, pitch, 0])))

    beat_us = 60_000_000 // tempo
    events.append((0, 0, b"\xff\x51\x03" + beat_us.to_bytes(3, "big")))
    setup = [(0, 0, 64), (1, 33, 64), (2, lead_program, 70), (3, pad_program, 90)]
    for channel, program, pan in setup:
        events.append((0, 0, bytes([0xC0 | channel, program])))
        events.append((0, 0, bytes([0xB0 | channel, 10, pan])))
    events.append((0, 0, bytes([0xB0 | 0, 10, 34])))   # piano left of centre
    events.append((0, 0, bytes([0xB0 | 3, 10, 96])))   # pad right of centre
    events.append((0, 0, bytes([0xB0 | 9, 10, 60])))   # drums

    bars_wanted = int(SECONDS * tempo / 60 / 4) + 1
    bar = 0
    melody = tonic + 12
    while bar < bars_wanted:
        for _, bars, level, parts in SECTIONS:
            for b in range(bars):
                if bar >= bars_wanted:
                    break
                start = bar * 4 * TICKS
                degree = PROGRESSION[bar % 4]
                triad = chord(tonic, degree)
                loud = 30 + 90 * level
                if "piano" in parts:
                    for beat in range(4):
                        for pitch in triad:
                            note(0, start + beat * TICKS, TICKS - 40, pitch, loud * 0.8)
                if "bass" in parts:
                    for eighth in range(8):
                        note(1, start + eighth * TICKS // 2, TICKS // 2 - 30, triad[0] - 24, loud * 0.9)
                if "pad" in parts:
                    for pitch in triad:
                        note(3, start, 4 * TICKS - 20, pitch - 12, loud * 0.7)
                if "lead" in parts:
                    for eighth in range(8):
                        if rng.random() < 0.3:
                            continue
                        melody += rng.choice([-2, -1, 0, 1, 2])
                        melody = max(tonic + 5, min(tonic + 24, melody))
                        pitch = tonic + 12 * ((melody - tonic) // 12) + MAJOR[(melody - tonic) % 12 % 7]
                        note(2, start + eighth * TICKS // 2, TICKS // 2 - 20, pitch, loud * 0.85)
                if "drums" in parts:
                    for eighth in range(8):
                        tick = start + eighth * TICKS // 2
                        note(9, tick, 60, 42, loud * 0.6)
                        if eighth in (0, 4) or (eighth == 7 and rng.random() < 0.4):
                            note(9, tick, 60, 36, loud)
                        if eighth in (2, 6):
                            note(9, tick, 60, 38, loud * 0.95)
                    if b == 0:
                        note(9, start, 200, 49, loud)
                bar += 1

    events.sort(key=lambda e: (e[0], e[1]))
    track = bytearray()
    now = 0
    for tick, _, data in events:
        track += vlq(tick - now) + data
        now = tick
    track += b"\x00\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS) + b"MTrk" + struct.pack(">I", len(track)) + bytes(track)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, tempo, tonic, lead, pad, seed in PIECES:
        (out / f"{name}.mid").write_bytes(compose(tempo, tonic, lead, pad, seed))
        print(name)


if __name__ == "__main__":
    main()

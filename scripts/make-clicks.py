#!/usr/bin/python3
"""Writes the live view's click sounds into resources/.

Six short mono clicks of 100 ms, one pitch each: A to E for the five steps of the
trigger (from the first sensor to the last the pitch falls), and a lower, duller click
for the fire selector. Run with Debian's Python: /usr/bin/python3 scripts/make-clicks.py
The output is deterministic, so the committed files only change when this script does.
"""

import math
import os
import struct
import sys
import wave

RATE = 22050
LENGTH_S = 0.100
AMPLITUDE = 0.45

# name -> list of (frequency in Hz, relative level) partials, decay time constant in s
CLICKS = {
    "A": ([(2093.0, 1.0), (4186.0, 0.25)], 0.014),
    "B": ([(1760.0, 1.0), (3520.0, 0.25)], 0.015),
    "C": ([(1480.0, 1.0), (2960.0, 0.25)], 0.016),
    "D": ([(1245.0, 1.0), (2490.0, 0.25)], 0.017),
    "E": ([(1047.0, 1.0), (2094.0, 0.25)], 0.018),
    "sel": ([(622.0, 1.0), (1433.0, 0.5), (2780.0, 0.2)], 0.010),
}


def click_samples(partials, decay):
    frames = int(RATE * LENGTH_S)
    attack = int(RATE * 0.001)
    fade = int(RATE * 0.005)
    total = sum(level for _, level in partials)
    out = []
    for i in range(frames):
        t = i / RATE
        value = sum(level * math.sin(2.0 * math.pi * f * t) for f, level in partials) / total
        envelope = math.exp(-t / decay)
        if i < attack:
            envelope *= i / attack
        if i >= frames - fade:
            envelope *= (frames - i) / fade
        out.append(int(round(32767 * AMPLITUDE * value * envelope)))
    return out


def write_click(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources")
    os.makedirs(target, exist_ok=True)
    for name, (partials, decay) in CLICKS.items():
        path = os.path.join(target, "click_100ms_%s.wav" % name)
        write_click(path, click_samples(partials, decay))
        print(path)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes Complete.wav, the completion chime: two bell-like notes, 16-bit mono.
Standard library only."""

import math
import struct
import sys
import wave

RATE = 22050
LENGTH = 0.9  # seconds

# (start in seconds, fundamental in Hz): a rising fifth.
NOTES = ((0.0, 1046.5), (0.18, 1568.0))
# Partials of a small bell: (ratio to the fundamental, loudness, decay per second).
PARTIALS = ((1.0, 1.0, 5.0), (2.0, 0.35, 8.0), (3.01, 0.12, 12.0))


def sample(t):
    value = 0.0
    for start, freq in NOTES:
        dt = t - start
        if dt < 0:
            continue
        attack = min(1.0, dt / 0.004)  # no click at the start of a note
        for ratio, loud, decay in PARTIALS:
            value += attack * loud * math.exp(-decay * dt) * math.sin(2 * math.pi * freq * ratio * dt)
    fade = min(1.0, (LENGTH - t) / 0.05)  # and none at the end
    return value * fade


def chime():
    count = int(RATE * LENGTH)
    raw = [sample(i / RATE) for i in range(count)]
    peak = max(abs(v) for v in raw) or 1.0
    scale = 0.6 * 32767 / peak
    return b"".join(struct.pack("<h", int(round(v * scale))) for v in raw)


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "Complete.wav"
    with wave.open(target, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(chime())

#!/usr/bin/env python3
"""Makes shutter.wav, the viewer's shutter sound (wave resource 141).

A camera shutter as heard from close by: the blade release, a short whirr
of the spring, and the blades closing again, over a mechanical body
resonance. Mono PCM, 8 bits unsigned, 22 050 samples per second, 9 275
samples (about 0.42 s). The noise comes from a fixed linear congruential
generator, so the file is the same byte for byte on every run:

    python3 viewer/sound/make_shutter_wav.py [output.wav]
"""

import math
import struct
import sys

RATE = 22050
SAMPLES = 9275


class Noise:
    """Deterministic white noise in -1..1."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state / 0x3FFFFFFF) - 1.0


def click(t, start, length, pitch, noise, weight):
    """A struck-metal click: a noise burst and a ringing tone, both decaying."""
    if t < start or t >= start + length:
        return 0.0
    age = t - start
    envelope = math.exp(-age * 60.0)
    ring = math.sin(2.0 * math.pi * pitch * age) * math.exp(-age * 35.0)
    return weight * (0.65 * noise.next() * envelope + 0.35 * ring)


def whirr(t, start, end, noise, state):
    """The spring's run between the clicks: band-limited noise."""
    if t < start or t >= end:
        return 0.0
    position = (t - start) / (end - start)
    envelope = math.sin(math.pi * position) ** 2
    # One-pole low pass keeps the whirr soft under the clicks.
    state[0] += 0.18 * (noise.next() - state[0])
    return 0.22 * envelope * state[0]


def samples():
    noise = Noise(0x5EED141)
    low = [0.0]
    out = []
    for n in range(SAMPLES):
        t = n / RATE
        value = click(t, 0.004, 0.09, 2300.0, noise, 1.0)
        value += click(t, 0.012, 0.05, 3900.0, noise, 0.45)
        value += whirr(t, 0.03, 0.2, noise, low)
        value += click(t, 0.205, 0.12, 1700.0, noise, 0.9)
        value += click(t, 0.214, 0.06, 3100.0, noise, 0.4)
        # The camera body's resonance under both clicks.
        for start in (0.004, 0.205):
            if t >= start:
                age = t - start
                value += 0.18 * math.sin(2.0 * math.pi * 420.0 * age) * math.exp(-age * 18.0)
        # A short fade at the end avoids a click of our own.
        tail = SAMPLES - n
        if tail < 220:
            value *= tail / 220.0
        out.append(max(0, min(255, int(round(128 + 112 * max(-1.0, min(1.0, value)))))))
    return bytes(out)


def wave(data):
    channels, bits = 1, 8
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 1, channels, RATE, RATE * block, block, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", len(data)) + data
    if len(data) % 2:
        body += b"\x00"  # chunks are padded to an even size
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "shutter.wav"
    with open(path, "wb") as f:
        f.write(wave(samples()))


if __name__ == "__main__":
    main()

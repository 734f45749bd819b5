#!/usr/bin/env python3
"""Writes mv.an, the transfer window's copying animation: a looping GIF of a sheet of
paper travelling from a server to a folder. Standard library only."""

import math
import struct
import sys

WIDTH, HEIGHT = 264, 48
FRAMES = 12
DELAY_CS = 8  # hundredths of a second per frame

# Index 0 is transparent, so the clip sits on any window colour.
PALETTE = [
    (255, 0, 255),    # 0 transparent
    (32, 32, 32),     # 1 outline
    (255, 255, 255),  # 2 paper
    (150, 150, 150),  # 3 text lines
    (40, 96, 200),    # 4 globe
    (120, 176, 240),  # 5 globe light
    (70, 150, 70),    # 6 land
    (232, 184, 48),   # 7 folder
    (250, 214, 104),  # 8 folder light
    (180, 130, 20),   # 9 folder dark
    (200, 200, 200),  # 10 trail
    (96, 96, 96),     # 11 server body
    (0, 200, 0),      # 12 lamp
    (0, 0, 0), (0, 0, 0), (0, 0, 0),
]


class Canvas:
    def __init__(self):
        self.px = bytearray(WIDTH * HEIGHT)

    def put(self, x, y, c):
        if 0 <= x < WIDTH and 0 <= y < HEIGHT:
            self.px[y * WIDTH + x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.put(x, y0, c)
            self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            self.put(x0, y, c)
            self.put(x1, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, c)


def draw_globe(cv):
    cx, cy, r = 26, 24, 18
    cv.disc(cx, cy, r + 1, 1)
    cv.disc(cx, cy, r, 4)
    cv.disc(cx - 6, cy - 6, 5, 5)
    for (x, y, w, h) in ((16, 18, 8, 6), (28, 26, 9, 7), (20, 32, 5, 3)):
        cv.rect(x, y, x + w, y + h, 6)
    for y in (cy - 9, cy, cy + 9):
        half = int(math.sqrt(max(0, r * r - (y - cy) ** 2)))
        for x in range(cx - half, cx + half + 1, 2):
            cv.put(x, y, 5)


def draw_folder(cv):
    x0, y0 = 214, 10
    cv.rect(x0, y0, x0 + 16, y0 + 5, 9)
    cv.rect(x0, y0 + 4, x0 + 40, y0 + 32, 7)
    cv.rect(x0 + 2, y0 + 10, x0 + 38, y0 + 12, 8)
    cv.frame(x0, y0 + 4, x0 + 40, y0 + 32, 1)
    cv.frame(x0, y0, x0 + 16, y0 + 4, 1)


def draw_sheet(cv, x, y):
    w, h = 16, 20
    cv.rect(x, y, x + w, y + h, 2)
    cv.frame(x, y, x + w, y + h, 1)
    for i in range(4):  # the folded corner
        for j in range(i + 1):
            cv.put(x + w - 4 + i, y + j, 0 if j < i else 1)
    for ly in range(y + 5, y + h - 2, 3):
        cv.rect(x + 3, ly, x + w - 4, ly, 3)


def frame_pixels(n):
    cv = Canvas()
    draw_globe(cv)
    draw_folder(cv)
    start, end = 50, 190
    t = n / (FRAMES - 1)
    x = int(start + (end - start) * t)
    y = int(14 - 10 * math.sin(math.pi * t))
    for k in range(start + 4, x, 10):  # dotted trail behind the sheet
        ty = int(24 - 10 * math.sin(math.pi * (k - start) / (end - start)))
        cv.rect(k, ty, k + 1, ty + 1, 10)
    draw_sheet(cv, x, y)
    return bytes(cv.px)


def lzw(indices, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    out = bytearray()
    acc = nbits = 0

    def emit(code, size):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def fresh():
        return {bytes([i]): i for i in range(clear)}, min_size + 1, end + 1

    table, size, next_code = fresh()
    emit(clear, size)
    w = b""
    for i in indices:
        wc = w + bytes([i])
        if wc in table:
            w = wc
            continue
        emit(table[w], size)
        if next_code < 4095:
            table[wc] = next_code
            next_code += 1
            # The reader adds each entry one code later, so it widens one code later too.
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table, size, next_code = fresh()
        w = bytes([i])
    if w:
        emit(table[w], size)
    emit(end, size)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def gif():
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", WIDTH, HEIGHT, 0xF0 | 3, 0, 0)  # 16-colour global table
    for rgb in PALETTE:
        out += bytes(rgb)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + struct.pack("<H", 0) + b"\x00"  # loop forever
    for n in range(FRAMES):
        # Disposal 2 (back to transparent) and transparent index 0.
        out += b"\x21\xF9\x04" + bytes([(2 << 2) | 1]) + struct.pack("<H", DELAY_CS) + b"\x00\x00"
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, WIDTH, HEIGHT, 0)
        out.append(4)
        out += sub_blocks(lzw(frame_pixels(n), 4))
    out += b"\x3B"
    return bytes(out)


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "mv.an"
    with open(target, "wb") as f:
        f.write(gif())

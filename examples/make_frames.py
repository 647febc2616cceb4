#!/usr/bin/env python3
"""Draws the example frames: a meadow under a sky, and a ball in two shapes.

Each frame is a single-image GIF89a written from scratch here. The image data
is valid LZW that never grows its code table: a clear code comes often enough
that every pixel is sent as a code of its own. That keeps this script short;
flipbook copies the data as it is, whatever the encoder.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def lzw_data(pixels, min_code_size):
    """LZW minimum code size byte, data sub-blocks and terminator."""
    clear = 1 << min_code_size
    end = clear + 1
    width = min_code_size + 1
    per_clear = clear - 2  # codes after a clear before the decoder's table could grow
    codes = []
    for i, p in enumerate(pixels):
        if i % per_clear == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    out = bytearray()
    acc = 0
    bits = 0
    for c in codes:
        acc |= c << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 0xFF)
    blocks = bytearray([min_code_size])
    for i in range(0, len(out), 255):
        piece = out[i:i + 255]
        blocks.append(len(piece))
        blocks += piece
    blocks.append(0)
    return bytes(blocks)


def table_bits(colours):
    k = 0
    while (2 << k) < len(colours):
        k += 1
    return k


def gif(width, height, pixels, colours, local=False, transparent=None):
    k = table_bits(colours)
    table = b"".join(bytes(c) for c in colours) + bytes(3 * ((2 << k) - len(colours)))
    packed_screen = 0 if local else 0x80 | 0x70 | k
    out = b"GIF89a" + struct.pack("<HHBBB", width, height, packed_screen, 0, 0)
    if not local:
        out += table
    if transparent is not None:
        out += bytes([0x21, 0xF9, 4, 0x01]) + struct.pack("<H", 0) + bytes([transparent, 0])
    out += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, (0x80 | k) if local else 0)
    if local:
        out += table
    out += lzw_data(pixels, max(2, k + 1))
    return out + b"\x3B"


def sky():
    width, height = 96, 64
    blues = [(40 + 8 * i, 90 + 10 * i, 200 + 3 * i) for i in range(14)]
    greens = [(60, 150, 50), (40, 120, 40)]
    pixels = []
    for y in range(height):
        for x in range(width):
            ground = 56 + (1 if (x // 6) % 2 else 0)
            if y >= ground:
                pixels.append(14 + ((x + y) // 3) % 2)
            else:
                pixels.append(min(13, y * 14 // 56))
    return gif(width, height, pixels, blues + greens)


def ball(width, height):
    """A red ball with a highlight; index 0 is the transparent background."""
    colours = [(255, 0, 255), (120, 0, 0), (170, 10, 10), (210, 30, 30), (240, 70, 60), (255, 140, 120),
               (255, 210, 200), (255, 255, 255)]
    cx, cy = (width - 1) / 2, (height - 1) / 2
    rx, ry = width / 2, height / 2
    pixels = []
    for y in range(height):
        for x in range(width):
            d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
            if d > 1.0:
                pixels.append(0)
                continue
            # light from the upper left
            h = math.hypot((x - cx) / rx + 0.4, (y - cy) / ry + 0.4)
            pixels.append(max(1, min(7, 7 - int(h * 4.2))))
    return gif(width, height, pixels, colours, local=True, transparent=0)


def main():
    frames = {"sky.gif": sky(), "ball.gif": ball(16, 16), "squash.gif": ball(20, 12)}
    for name, data in frames.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
        print(name, len(data), "bytes")


if __name__ == "__main__":
    main()

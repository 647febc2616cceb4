#!/usr/bin/env python3
# Draws the two frames of colours.gif as PPM files: c0.ppm, 32x16, whose left
# half holds 256 colours and right half black; c1.ppm, 16x16, 256 other colours.
def ppm(name, rows):
    with open(name, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (len(rows[0]), len(rows)))
        for row in rows:
            for colour in row:
                f.write(bytes(colour))


ppm("c0.ppm", [[(x * 16, y * 16, 0) if x < 16 else (0, 0, 0) for x in range(32)] for y in range(16)])
ppm("c1.ppm", [[(0, x * 16 + 8, y * 16 + 8) for x in range(16)] for y in range(16)])

#!/usr/bin/env python3
"""Turns a folder of 24-bit BMP frames (orvane_make_workload's output) into the same frames as
RGBA PNG files, the way a sprite editor exports them: background (black) pixels transparent,
every row Paeth-filtered, zlib level 6. With --palette, as 8-bit palette PNG files instead, the
way a pixel-art editor exports an indexed sprite: entry 0 black and transparent (tRNS), the
frame's other colours in the order met, rows unfiltered (filter None), zlib level 6; a frame of
more than 256 colours is refused. liste.txt is copied. Standard library only.

    bench/png_workload.py BMP_FOLDER PNG_FOLDER [--palette]

Then time the two conversions, e.g. with hyperfine:
    hyperfine -w 1 'orvane convert BMP_FOLDER -t other -o a.vd -q' \\
                   'orvane convert PNG_FOLDER -t other -o b.vd -q'
and check that a.vd and b.vd are the same bytes.
"""

import os
import shutil
import struct
import sys
import zlib


def read_bmp24(path):
    with open(path, "rb") as f:
        data = f.read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        row_at = offset + (abs(height) - 1 - y if height > 0 else y) * stride
        rgba = bytearray()
        for x in range(width):
            b, g, r = data[row_at + 3 * x:row_at + 3 * x + 3]
            rgba += bytes((r, g, b, 0 if (r | g | b) == 0 else 255))
        rows.append(bytes(rgba))
    return width, abs(height), rows


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def filtered(rows):
    out = bytearray()
    previous = bytes(len(rows[0]))
    for row in rows:
        out.append(4)
        for i, value in enumerate(row):
            a = row[i - 4] if i >= 4 else 0
            c = previous[i - 4] if i >= 4 else 0
            out.append((value - paeth(a, previous[i], c)) & 0xFF)
        previous = row
    return bytes(out)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, rows):
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(filtered(rows), 6)) + chunk(b"IEND", b""))


def palette_png(width, height, rows, name):
    indices = {(0, 0, 0): 0}
    data = bytearray()
    for row in rows:
        data.append(0)
        for x in range(width):
            color = tuple(row[4 * x:4 * x + 3])
            if color not in indices:
                indices[color] = len(indices)
            data.append(indices[color])
    if len(indices) > 256:
        sys.exit(f"{name}: {len(indices)} colours, more than a palette holds")
    header = struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)
    entries = b"".join(bytes(color) for color in indices)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", entries) +
            chunk(b"tRNS", b"\x00") + chunk(b"IDAT", zlib.compress(bytes(data), 6)) +
            chunk(b"IEND", b""))


def main():
    arguments = [a for a in sys.argv[1:] if a != "--palette"]
    palette = len(arguments) < len(sys.argv) - 1
    if len(arguments) != 2:
        sys.exit(__doc__)
    source, target = arguments
    os.makedirs(target, exist_ok=True)
    shutil.copyfile(os.path.join(source, "liste.txt"), os.path.join(target, "liste.txt"))
    total = 0
    for name in sorted(os.listdir(source)):
        if not name.endswith(".bmp"):
            continue
        width, height, rows = read_bmp24(os.path.join(source, name))
        data = palette_png(width, height, rows, name) if palette else png(width, height, rows)
        with open(os.path.join(target, name[:-4] + ".png"), "wb") as f:
            f.write(data)
        total += len(data)
    print(f"{total} bytes of PNG files")


if __name__ == "__main__":
    main()

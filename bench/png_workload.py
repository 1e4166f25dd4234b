#!/usr/bin/env python3
"""Turns a folder of 24-bit BMP frames (orvane_make_workload's output) into the same frames as
RGBA PNG files, the way a sprite editor exports them: background (black) pixels transparent,
every row Paeth-filtered, zlib level 6. liste.txt is copied. Standard library only.

    bench/png_workload.py BMP_FOLDER PNG_FOLDER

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


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, target = sys.argv[1], sys.argv[2]
    os.makedirs(target, exist_ok=True)
    shutil.copyfile(os.path.join(source, "liste.txt"), os.path.join(target, "liste.txt"))
    total = 0
    for name in sorted(os.listdir(source)):
        if not name.endswith(".bmp"):
            continue
        width, height, rows = read_bmp24(os.path.join(source, name))
        data = png(width, height, rows)
        with open(os.path.join(target, name[:-4] + ".png"), "wb") as f:
            f.write(data)
        total += len(data)
    print(f"{total} bytes of PNG files")


if __name__ == "__main__":
    main()

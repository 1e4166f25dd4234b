#!/usr/bin/env python3
"""Turns a folder of 24-bit BMP frames q_k.bmp (orvane_make_workload's output) into one Aseprite
file per action, q.aseprite, the way a pixel-art editor keeps a sprite: the action's frames on a
canvas as large as its largest frame (each at the top left), one cel a frame compressed with zlib
(level 6), black pixels transparent. liste.txt is copied. Standard library only.

    bench/aseprite_workload.py BMP_FOLDER ASEPRITE_FOLDER rgba|indexed|background

  rgba        RGBA, one layer
  indexed     8-bit indexed, one layer, index 0 transparent (a frame of more than 256 colours
              is refused)
  background  RGBA, the sprite's layer over an opaque white background layer (a cel of its
              own in every frame), as Aseprite makes a new sprite with a background

The file as written (little-endian; Aseprite's published file format):
  header (128 bytes) := u32 file size | u16 0xA5E0 | u16 frames | u16 width | u16 height
                        | u16 colour depth | u32 flags (1: layer opacity valid) | u16 speed
                        | 8 zeros | u8 transparent index | 3 zeros | u16 colours | zeros
  frame := u32 bytes | u16 0xF1FA | u16 chunks | u16 duration ms | 2 zeros | u32 chunks | chunks
  chunk := u32 bytes | u16 type | data
    0x2019 palette (first frame, indexed), 0x2004 layer (first frame), 0x2005 cel
"""

import collections
import os
import shutil
import struct
import sys
import zlib

from png_workload import read_bmp24  # rows of RGBA bytes, black transparent


def chunk(kind, data):
    return struct.pack("<IH", len(data) + 6, kind) + data


def layer_chunk(name, flags):
    data = struct.pack("<HHH4xHB3x", flags, 0, 0, 0, 255)
    return chunk(0x2004, data + struct.pack("<H", len(name)) + name.encode())


def cel_chunk(layer, width, height, pixels):
    data = struct.pack("<HhhBHh5xHH", layer, 0, 0, 255, 2, 0, width, height)
    return chunk(0x2005, data + zlib.compress(pixels, 6))


def frame(chunks):
    data = b"".join(chunks)
    return struct.pack("<IHHH2xI", 16 + len(data), 0xF1FA, len(chunks), 100, len(chunks)) + data


def sprite(frames, mode, name):
    width = max(w for w, _, _ in frames)
    height = max(h for _, h, _ in frames)
    indices = {(0, 0, 0): 0}
    written = []
    for number, (w, h, rows) in enumerate(frames):
        chunks = []
        if number == 0 and mode == "background":
            chunks.append(layer_chunk("Background", 1 | 8))
        if number == 0:
            chunks.append(layer_chunk("Sprite", 1))
        pixels = bytearray()
        for y in range(height):
            for x in range(width):
                rgba = rows[y][4 * x:4 * x + 4] if y < h and x < w else bytes(4)
                if mode == "indexed":
                    pixels.append(indices.setdefault(tuple(rgba[:3]), len(indices)))
                else:
                    pixels += rgba
        if mode == "background":
            chunks.append(cel_chunk(0, width, height, b"\xff" * (4 * width * height)))
        chunks.append(cel_chunk(1 if mode == "background" else 0, width, height, bytes(pixels)))
        written.append(chunks)
    colours = 0
    if mode == "indexed":
        if len(indices) > 256:
            sys.exit(f"{name}: {len(indices)} colours, more than a palette holds")
        entries = b"".join(struct.pack("<HBBBB", 0, *color, 255) for color in indices)
        written[0].insert(0, chunk(0x2019, struct.pack("<III8x", len(indices), 0,
                                                       len(indices) - 1) + entries))
        colours = len(indices)
    body = b"".join(frame(chunks) for chunks in written)
    depth = 8 if mode == "indexed" else 32
    header = struct.pack("<IHHHHHIH8xB3xH", 0, 0xA5E0, len(frames), width, height, depth, 1, 100,
                         0, colours)
    header += bytes(128 - len(header))
    return struct.pack("<I", len(header) + len(body)) + header[4:] + body


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in ("rgba", "indexed", "background"):
        sys.exit(__doc__)
    source, target, mode = sys.argv[1:]
    os.makedirs(target, exist_ok=True)
    shutil.copyfile(os.path.join(source, "liste.txt"), os.path.join(target, "liste.txt"))
    actions = collections.defaultdict(dict)
    for name in os.listdir(source):
        if name.endswith(".bmp"):
            action, number = map(int, name[:-4].split("_"))
            actions[action][number] = name
    total = 0
    for action, names in sorted(actions.items()):
        frames = [read_bmp24(os.path.join(source, names[k])) for k in sorted(names)]
        data = sprite(frames, mode, f"action {action}")
        with open(os.path.join(target, f"{action}.aseprite"), "wb") as f:
            f.write(data)
        total += len(data)
    print(f"{total} bytes of Aseprite files")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes raw seed inputs for the fuzz targets into OUT/<target>/.

    fuzz/make_seeds.py OUT ORVANE_CLI [BMPSUITE]

- fuzz_bitmap: the small files of the BMP suite (not the *prof* files, whose ICC profiles are
  not public domain), and a 5 x 3 cut of every uncompressed suite file, so every header form,
  bit depth and mask layout is there in a few hundred bytes.
- fuzz_center_list: centre lists in every encoding and line-break style, with the integer forms.
- fuzz_vd_reader: VD files of each type, converted by ORVANE_CLI from small source folders drawn
  here (several actions, frames, colours, centres, an empty frame, a zero-height frame).
- fuzz_encoder: inputs in the encoder target's own layout (see fuzz_encoder.cpp).
- fuzz_png: small PNG files of each colour type, with and without tRNS, plain and Adam7
  interlaced, compressed by zlib with every row filter, plus ancillary chunks and split IDATs.

The committed corpora in fuzz/corpus/ are these seeds minimised by the targets themselves:
    build-fuzz/fuzz/fuzz_x -merge=1 fuzz/corpus/fuzz_x OUT/fuzz_x   (into an empty folder)
Standard library only; the output is the same on every run.
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# ---- fuzz_bitmap ---------------------------------------------------------------------------

def cut_bitmap(data, width=5, height=3):
    """The first `height` rows and `width` columns of an uncompressed BMP, or None."""
    if len(data) < 26 or data[:2] != b"BM":
        return None
    pixel_offset = struct.unpack_from("<I", data, 10)[0]
    header_size = struct.unpack_from("<I", data, 14)[0]
    if header_size == 12:
        old_w, old_h = struct.unpack_from("<HH", data, 18)
        bpp = struct.unpack_from("<H", data, 24)[0]
        compression = 0
    elif header_size >= 40 and len(data) >= 54:
        old_w, old_h = struct.unpack_from("<ii", data, 18)
        bpp = struct.unpack_from("<H", data, 28)[0]
        compression = struct.unpack_from("<I", data, 30)[0]
    else:
        return None
    if compression not in (0, 3, 6) or bpp not in (1, 2, 4, 8, 16, 24, 32) or old_w <= width:
        return None
    old_stride = (old_w * bpp + 31) // 32 * 4
    new_stride = (width * bpp + 31) // 32 * 4
    rows = abs(old_h)
    if rows < height or pixel_offset + old_stride * rows > len(data):
        return None
    # Bottom-up files keep their bottom rows: those come first in the file.
    pixels = b"".join(
        data[pixel_offset + r * old_stride: pixel_offset + r * old_stride + new_stride]
        for r in range(height))
    head = bytearray(data[:pixel_offset])
    new_h = -height if old_h < 0 else height
    if header_size == 12:
        struct.pack_into("<HH", head, 18, width, height)
    else:
        struct.pack_into("<ii", head, 18, width, new_h)
        struct.pack_into("<I", head, 34, len(pixels))
    out = bytes(head) + pixels
    return out[:2] + struct.pack("<I", len(out)) + out[6:]


def bitmap_seeds(out, suite):
    for folder in ("good", "questionable", "bad"):
        for name in sorted(os.listdir(os.path.join(suite, folder))):
            if not name.endswith(".bmp") or "prof" in name:
                continue
            with open(os.path.join(suite, folder, name), "rb") as f:
                data = f.read()
            stem = folder + "-" + name[:-4]
            if len(data) <= 10000:
                write(os.path.join(out, stem + ".bmp"), data)
            cut = cut_bitmap(data)
            if cut is not None:
                write(os.path.join(out, stem + "-cut.bmp"), cut)
            elif len(data) > 10000:
                write(os.path.join(out, stem + "-head.bmp"), data[:1024])


# ---- fuzz_center_list ----------------------------------------------------------------------

CENTRE_TEXTS = {
    "plain": "0:0\nx:20\ny:38\n0:1\nx:-12\ny:40\n",
    "crlf": "3:0\r\nx:$FF\r\ny:-$10\r\n3:1\r\nx:0x7FFFFFFF\r\ny:-2147483648",
    "cr": "1:2\rx: +5\ry:  -0X1a\r7",
    "hex-forms": "0:0\nx:x10\ny:X-1\n0:1\nx:$ffffffff\ny:-$80000000\n",
    "bad-field": "0:0\nx:12a\ny:1\n",
    "no-colon": "0:0\nx 5\ny:1\n",
    "empty-fields": "a:b:\n:5\n::\n",
    "out-of-table": "500:0\nx:1\ny:2\n-1:3\nx:4\ny:5\n109:16\nx:6\ny:7\n",
    "nul": "0:0\nx:1\x00\ny:2\n",
    "long-line": "0:0\nx:" + "9" * 300 + "\ny:1\n",
}


def centre_seeds(out):
    for name, text in CENTRE_TEXTS.items():
        write(os.path.join(out, name + ".txt"), text.encode("cp1252", "replace"))
    text = CENTRE_TEXTS["plain"] + "é:ü\n"
    write(os.path.join(out, "utf8-bom.txt"), b"\xef\xbb\xbf" + text.encode("utf-8"))
    write(os.path.join(out, "utf16le-bom.txt"), b"\xff\xfe" + text.encode("utf-16-le"))
    write(os.path.join(out, "utf16be-bom.txt"), b"\xfe\xff" + text.encode("utf-16-be"))
    write(os.path.join(out, "utf16-odd.txt"), b"\xff\xfe" + "0:0\n\U0001F600".encode("utf-16-le") + b"\x00\xd8x")
    write(os.path.join(out, "cp1252-high.txt"), b"0:0\nx:\x80\x9f\xff\ny:1\n")


# ---- fuzz_vd_reader ------------------------------------------------------------------------

def bmp24(rows):
    """A 24-bit bottom-up BMP of rows of (r, g, b) pixels, top row first."""
    height = len(rows)
    width = len(rows[0]) if rows else 0
    stride = (width * 3 + 3) // 4 * 4
    pixels = b""
    for row in reversed(rows):
        line = b"".join(bytes((b, g, r)) for (r, g, b) in row)
        pixels += line + b"\x00" * (stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) + header + pixels


BLACK, WHITE = (0, 0, 0), (255, 255, 255)
COLOURS = [(200, 40, 40), (40, 200, 40), (40, 40, 200), (120, 120, 0), (8, 0, 0)]


def frame(width, height, seed):
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            v = (x * 7 + y * 3 + seed) % 11
            row.append(BLACK if v < 3 else WHITE if v < 5 else COLOURS[v % len(COLOURS)])
        rows.append(row)
    return rows


def source_folder(folder, frames, centres):
    """frames: {(q, k): rows}; centres: {(q, k): (x, y)}."""
    os.makedirs(folder, exist_ok=True)
    for (q, k), rows in frames.items():
        write(os.path.join(folder, "%d_%d.bmp" % (q, k)), bmp24(rows))
    lines = []
    for (q, k), (x, y) in centres.items():
        lines += ["%d:%d" % (q, k), "x:%d" % x, "y:%d" % y]
    write(os.path.join(folder, "liste.txt"), ("\r\n".join(lines) + "\r\n").encode())


VD_SOURCES = {
    "high-one-frame": ("high", {(0, 0): frame(4, 3, 0)}, {(0, 0): (2, 3)}),
    "low-gap": ("low", {(0, 0): frame(6, 4, 1), (0, 1): frame(5, 5, 2), (2, 0): frame(3, 2, 3)},
                {(0, 0): (3, 4), (0, 1): (-2, 9), (2, 0): (0, 0)}),
    "other-last": ("other", {(0, 0): frame(2, 2, 4), (174, 0): frame(7, 3, 5)},
                   {(174, 0): (100, -300)}),
    "empty-frames": ("low", {(1, 0): [[BLACK] * 3] * 2, (1, 1): [], (1, 2): [[WHITE] * 4]}, {}),
    "many-colours": ("high", {(5, 0): [[((i * 37) % 256, (i * 91) % 256, 40) for i in range(x, x + 30)]
                                       for x in range(0, 300, 30)]}, {(5, 0): (15, 5)}),
}


def vd_seeds(out, cli):
    with tempfile.TemporaryDirectory() as work:
        for name, (kind, frames, centres) in VD_SOURCES.items():
            folder = os.path.join(work, name)
            source_folder(folder, frames, centres)
            target = os.path.join(out, name + ".vd")
            os.makedirs(out, exist_ok=True)
            subprocess.run([cli, "convert", folder, "--type", kind, "--output", target, "--quiet"],
                           check=True)


# ---- fuzz_encoder --------------------------------------------------------------------------

def encoder_input(width, height, mode, centre, prefill, colours, pixels):
    data = struct.pack("<HHB", width, height, mode)
    data += struct.pack("<ii", *centre) if mode & 1 else struct.pack("<hh", *(16 * v for v in centre))
    if mode & 2:
        data += bytes([prefill])
    data += bytes([len(colours) - 1]) + b"".join(struct.pack("<I", c) for c in colours)
    return data + bytes(pixels)


def encoder_seeds(out):
    red, white, green = 0x0000F8, 0xFFFFFF, 0x00F800
    seeds = {
        "small": encoder_input(6, 4, 0, (3, 4), 0, [0, red, white, green],
                               [1 | 8, 0, 3 | 16, 2, 1 | 24, 0, 3]),
        "wide-run": encoder_input(1100, 1, 0, (0, 0), 0, [red], [0xF8] * 40),
        "far-centre": encoder_input(8, 8, 1, (-5000, 70000), 0, [0, red], [1, 0] * 10),
        "full-palette": encoder_input(16, 2, 2, (8, 2), 255, [0, red, green, 0x0400], [1, 2, 3, 1 | 8]),
        "zero-width": encoder_input(0, 9, 0, (0, 0), 0, [red], [0]),
        "tall": encoder_input(1, 1500, 0, (0, 0), 0, [red, 0], [0, 1] * 30),
    }
    for name, data in seeds.items():
        write(os.path.join(out, name + ".bin"), data)


# ---- fuzz_png ------------------------------------------------------------------------------

ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_rows(samples, width, height, channels, depth, interlaced):
    """Filtered rows (filter type y % 5, applied as 'none' to the bytes: any filter byte is
    valid to fuzz from) of samples[y][x][c]."""
    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    out = b""
    for x0, y0, dx, dy in passes:
        if x0 >= width:
            continue
        for y in range(y0, height, dy):
            bits = ""
            for x in range(x0, width, dx):
                for c in range(channels):
                    bits += format(samples[y][x][c], "0%db" % depth)
            bits += "0" * (-len(bits) % 8)
            out += bytes([y % 5]) + int(bits or "0", 2).to_bytes(len(bits) // 8, "big")
    return out


def png_file(width, height, colour_type, depth, interlaced=False, palette=b"", trns=b"",
             extra=(), split=0):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    samples = [[[(x * 7 + y * 13 + c * 29) % (1 << depth) for c in range(channels)]
                for x in range(width)] for y in range(height)]
    data = zlib.compress(png_rows(samples, width, height, channels, depth, interlaced), 9)
    chunks = [png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0,
                                             1 if interlaced else 0))]
    chunks += [png_chunk(kind, body) for kind, body in extra]
    if palette:
        chunks.append(png_chunk(b"PLTE", palette))
    if trns:
        chunks.append(png_chunk(b"tRNS", trns))
    pieces = [data[i:i + split] for i in range(0, len(data), split)] if split else [data]
    chunks += [png_chunk(b"IDAT", piece) for piece in pieces]
    chunks.append(png_chunk(b"IEND", b""))
    return b"\x89PNG\r\n\x1a\n" + b"".join(chunks)


def png_with_data(width, height, colour_type, depth, data):
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    chunks = [png_chunk(b"IHDR", header), png_chunk(b"IDAT", data), png_chunk(b"IEND", b"")]
    return b"\x89PNG\r\n\x1a\n" + b"".join(chunks)


def bad_adler(stream):
    return stream[:-1] + bytes([stream[-1] ^ 1])


def png_seeds(out):
    palette = bytes(range(0, 48))
    seeds = {
        "grey1": png_file(9, 5, 0, 1),
        "grey4-adam7": png_file(9, 5, 0, 4, True),
        "grey16-trns": png_file(5, 3, 0, 16, trns=b"\x00\x07"),
        "grey-alpha8": png_file(5, 3, 4, 8, extra=[(b"gAMA", b"\x00\x00\xb1\x8f")]),
        "palette2-trns-adam7": png_file(7, 6, 3, 2, True, palette[:12], b"\x00\x80"),
        "palette8": png_file(5, 3, 3, 8, palette=palette, extra=[(b"tEXt", b"a\x00b")]),
        "rgb16-trns": png_file(4, 3, 2, 16, trns=b"\x00\x00\x00\x07\x00\x0e"),
        "rgba8-split": png_file(6, 4, 6, 8, split=7),
        "rgba16-adam7": png_file(9, 9, 6, 16, True),
        # The bounds: data that inflates to far more than the rows (2 MB for one grey pixel), a
        # row more than the header's, a wrong Adler-32, a side above 65535.
        "bomb": png_with_data(1, 1, 0, 8, zlib.compress(bytes(2 << 20), 9)),
        "row-too-many": png_with_data(3, 2, 2, 8, zlib.compress(bytes(3 * 10), 9)),
        "adler-wrong": png_with_data(3, 2, 2, 8, bad_adler(zlib.compress(bytes(2 * 10), 9))),
        "too-wide": png_with_data(65536, 1, 0, 1, zlib.compress(bytes(1 + 8192), 9)),
    }
    for name, data in seeds.items():
        write(os.path.join(out, name + ".png"), data)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out, cli = sys.argv[1], os.path.abspath(sys.argv[2])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    suite = sys.argv[3] if len(sys.argv) > 3 else os.path.join(root, "..", "shared", "bmpsuite")
    bitmap_seeds(os.path.join(out, "fuzz_bitmap"), suite)
    centre_seeds(os.path.join(out, "fuzz_center_list"))
    vd_seeds(os.path.join(out, "fuzz_vd_reader"), cli)
    encoder_seeds(os.path.join(out, "fuzz_encoder"))
    png_seeds(os.path.join(out, "fuzz_png"))


if __name__ == "__main__":
    main()

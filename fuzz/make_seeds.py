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
- fuzz_aseprite: small Aseprite files: RGBA with a background, a group, a hidden layer, raw,
  compressed and linked cels, tags and a centre slice; indexed with a palette; greyscale; a
  tilemap with its tileset.
- fuzz_gif: small animated GIFs with disposals and transparency.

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


# ---- fuzz_aseprite -------------------------------------------------------------------------

def ase_chunk(kind, data):
    return struct.pack("<IH", len(data) + 6, kind) + data


def ase_string(text):
    return struct.pack("<H", len(text)) + text


def ase_layer(name, flags=1, kind=0, level=0, opacity=255, blend=0, tileset=None):
    data = struct.pack("<HHHHHHB3x", flags, kind, level, 0, 0, blend, opacity) + ase_string(name)
    if tileset is not None:
        data += struct.pack("<I", tileset)
    return ase_chunk(0x2004, data)


def ase_cel(layer, x, y, width, height, pixels, opacity=255, compressed=True):
    head = struct.pack("<HhhBHh5x", layer, x, y, opacity, 2 if compressed else 0, 0)
    body = zlib.compress(pixels) if compressed else pixels
    return ase_chunk(0x2005, head + struct.pack("<HH", width, height) + body)


def ase_linked(layer, frame):
    return ase_chunk(0x2005, struct.pack("<HhhBHh5xH", layer, 0, 0, 255, 1, 0, frame))


def ase_tilemap_cel(layer, width, height, tiles):
    head = struct.pack("<HhhBHh5x", layer, 0, 0, 255, 3, 0)
    head += struct.pack("<HHHIIII10x", width, height, 32, 0x1FFFFFFF, 0x20000000, 0x40000000,
                        0x80000000)
    return ase_chunk(0x2005, head + zlib.compress(struct.pack("<%dI" % len(tiles), *tiles)))


def ase_tags(tags):
    data = struct.pack("<H8x", len(tags))
    for start, end, direction, name in tags:
        data += struct.pack("<HHBH6x3xx", start, end, direction, 0) + ase_string(name)
    return ase_chunk(0x2018, data)


def ase_palette(colours):
    data = struct.pack("<III8x", len(colours), 0, len(colours) - 1)
    for r, g, b, a in colours:
        data += struct.pack("<HBBBB", 0, r, g, b, a)
    return ase_chunk(0x2019, data)


def ase_slice(name, keys, pivot):
    data = struct.pack("<III", len(keys), 2 if pivot else 0, 0) + ase_string(name)
    for key in keys:
        data += struct.pack("<IiiII", *key[:5])
        if pivot:
            data += struct.pack("<ii", *key[5:])
    return ase_chunk(0x2022, data)


def ase_tileset(tile_id, width, height, count, pixels):
    data = struct.pack("<IIIHHh14x", tile_id, 6, count, width, height, 1) + ase_string(b"tiles")
    packed = zlib.compress(pixels)
    return ase_chunk(0x2023, data + struct.pack("<I", len(packed)) + packed)


def ase_file(width, height, depth, frames, transparent=0):
    body = b""
    for chunks in frames:
        data = b"".join(chunks)
        body += struct.pack("<IHHH2xI", len(data) + 16, 0xF1FA, len(chunks), 100, len(chunks))
        body += data
    head = struct.pack("<IHHHHHIH8xB3xHBB", 128 + len(body), 0xA5E0, len(frames), width, height,
                       depth, 1, 100, transparent, 0, 1, 1)
    return head + bytes(128 - len(head)) + body


def aseprite_seeds(out):
    red, blue = bytes([255, 0, 0, 255]), bytes([0, 0, 255, 128])
    layered = ase_file(4, 3, 32, [
        [ase_layer(b"back", flags=9), ase_layer(b"group", kind=1, opacity=128),
         ase_layer(b"child", level=1), ase_layer(b"hidden", flags=0),
         ase_tags([(0, 1, 0, b"3 walk"), (1, 2, 2, b"04_run"), (0, 2, 1, b"idle")]),
         ase_slice(b"centre", [(0, 1, 1, 2, 2, 1, 0), (2, 0, 0, 4, 3, -1, 2)], True),
         ase_cel(0, 0, 0, 4, 3, red * 12), ase_cel(2, -1, 1, 2, 2, blue * 4, opacity=200)],
        [ase_linked(0, 0), ase_cel(2, 2, 0, 2, 1, red + blue, compressed=False)],
        [ase_linked(0, 0), ase_linked(2, 1), ase_cel(3, 0, 0, 1, 1, red)],
    ])
    indexed = ase_file(3, 2, 8, [
        [ase_palette([(0, 0, 0, 255), (255, 0, 0, 255), (0, 255, 0, 128)]),
         ase_layer(b"a"), ase_slice(b"Pivot", [(0, 0, 0, 3, 2)], False),
         ase_cel(0, 0, 0, 3, 2, bytes([0, 1, 2, 2, 1, 0]))],
    ], transparent=2)
    grey = ase_file(2, 2, 16, [[ase_layer(b"a"), ase_cel(0, 0, 0, 2, 1, bytes([9, 255, 200, 100]))]])
    tiles = ase_file(4, 2, 32, [
        [ase_tileset(0, 2, 1, 3, bytes(8) + red * 2 + blue * 2), ase_layer(b"map", kind=2, tileset=0),
         ase_tilemap_cel(0, 2, 2, [1, 2, 0, 1])],
    ])
    seeds = {"layered": layered, "indexed": indexed, "grey": grey, "tiles": tiles}
    for name, data in seeds.items():
        write(os.path.join(out, name + ".aseprite"), data)


# ---- fuzz_gif ------------------------------------------------------------------------------

def gif_lzw(indices, min_size):
    """Image data that needs no table: a clear code before the table would grow a code wider."""
    clear = 1 << min_size
    codes, run = [clear], 0
    for index in indices:
        if run == clear - 2:
            codes.append(clear)
            run = 0
        codes.append(index)
        run += 1
    codes.append(clear + 1)
    bits = "".join(format(code, "0%db" % (min_size + 1))[::-1] for code in codes)
    bits += "0" * (-len(bits) % 8)
    packed = bytes(int(bits[k:k + 8][::-1], 2) for k in range(0, len(bits), 8))
    blocks = b"".join(bytes([len(packed[k:k + 255])]) + packed[k:k + 255]
                      for k in range(0, len(packed), 255))
    return bytes([min_size]) + blocks + b"\x00"


def gif_image(left, top, width, height, indices, disposal, transparent=None, interlaced=False):
    control = struct.pack("<BBBBHBB", 0x21, 0xF9, 4, (disposal << 2) | (transparent is not None),
                          0, transparent or 0, 0)
    descriptor = struct.pack("<BHHHHB", 0x2C, left, top, width, height, 0x40 if interlaced else 0)
    return control + descriptor + gif_lzw(indices, 2)


def gif_file(width, height, images):
    colours = bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
    head = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x81, 0, 0) + colours
    return head + b"".join(images) + b"\x3b"


def gif_seeds(out):
    seeds = {
        "disposals": gif_file(3, 2, [
            gif_image(0, 0, 3, 2, [1, 1, 1, 2, 2, 2], 1),
            gif_image(1, 0, 1, 2, [3, 3], 2),
            gif_image(0, 1, 2, 1, [2, 0], 3, transparent=0),
            gif_image(2, 1, 1, 1, [1], 1)]),
        "interlaced": gif_file(2, 5, [gif_image(0, 0, 2, 5, list(range(4)) * 2 + [1, 2], 0,
                                                interlaced=True)]),
    }
    for name, data in seeds.items():
        write(os.path.join(out, name + ".gif"), data)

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
    aseprite_seeds(os.path.join(out, "fuzz_aseprite"))
    gif_seeds(os.path.join(out, "fuzz_gif"))


if __name__ == "__main__":
    main()

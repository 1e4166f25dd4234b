#!/usr/bin/env python3
"""Colour reduction quality: orvane's reduction against pngquant on the same actions.

Run by `scripts/bench --colours` (needs python3-pil and pngquant). For each shaded test action
(written by `orvane_reduce_bench generate`: 12 frames of 160 x 160, every colour on the 15-bit
grid widened to 8 bits, background white or black):
  - orvane: `orvane_reduce_bench reduce --output DIR` chooses at most 255 colours for the
    action's drawn pixels and writes the reduced frames;
  - pngquant: the frames stacked into one RGBA PNG, background transparent, drawn pixels opaque,
    reduced with `pngquant 256 --nofs --speed 1`. Its palette keeps one entry for the
    transparent background, so the drawn pixels get the other 255 (checked and reported).
    Its palette may hold any 8-bit colour; a VD palette holds 15-bit colours, so the table
    also gives pngquant's result with its palette rounded to the nearest 15-bit colours.
All results are scored the same way here: PSNR over the drawn pixels, in 8-bit RGB, against
the frames as drawn. A pixel is drawn when its 15-bit colour is neither 0x0000 nor 0x7FFF.
"""

import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

PNGQUANT_ARGUMENTS = ["256", "--nofs", "--speed", "1"]


def say(text):
    print(text, flush=True)


def is_drawn(pixel):
    r, g, b = pixel[:3]
    c = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)
    return c != 0 and c != 0x7FFF


def frame_files(folder):
    names = sorted((n for n in os.listdir(folder) if n.endswith(".bmp")),
                   key=lambda n: int(n[:-4]))
    return [os.path.join(folder, n) for n in names]


def load_frames(files):
    return [list(Image.open(f).convert("RGB").getdata()) for f in files]


def squared_error(source_frames, result_frames):
    """Summed squared error over the drawn pixels, and the number of drawn pixels."""
    total = pixels = 0
    for source, result in zip(source_frames, result_frames):
        for a, b in zip(source, result):
            if not is_drawn(a):
                continue
            pixels += 1
            total += (a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2 + (a[2] - b[2]) ** 2
    return total, pixels


def psnr(total, pixels):
    if total == 0:
        return math.inf
    return 10 * math.log10(255 * 255 * 3 * pixels / total)


def stacked_rgba(files):
    """The frames one below the other as one RGBA picture, background fully transparent."""
    frames = [Image.open(f).convert("RGB") for f in files]
    width = frames[0].width
    height = sum(f.height for f in frames)
    sheet = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    y = 0
    for frame in frames:
        pixels = [(r, g, b, 255) if is_drawn((r, g, b)) else (r, g, b, 0)
                  for r, g, b in frame.getdata()]
        part = Image.new("RGBA", frame.size)
        part.putdata(pixels)
        sheet.paste(part, (0, y))
        y += frame.height
    return sheet, [f.height for f in frames]


def run_pngquant(pngquant, files, scratch):
    sheet, heights = stacked_rgba(files)
    source = os.path.join(scratch, "sheet.png")
    result = os.path.join(scratch, "sheet-pngquant.png")
    sheet.save(source)
    if os.path.exists(result):
        os.remove(result)
    start = time.perf_counter()
    subprocess.run([pngquant] + PNGQUANT_ARGUMENTS + ["--force", "--output", result, source],
                   check=True)
    seconds = time.perf_counter() - start
    quantized = Image.open(result)
    palette_report = describe_palette(quantized)
    rgba = list(quantized.convert("RGBA").getdata())
    drawn_alpha = {p[3] for p, s in zip(rgba, sheet.getdata()) if s[3] == 255}
    palette_report["drawn pixels' alpha"] = sorted(drawn_alpha)
    frames = split_frames([p[:3] for p in rgba], sheet.width, heights)
    # The same pixels with pngquant's palette rounded to the 15-bit grid, as a VD file would
    # have to store it.
    palette = quantized.getpalette()
    rounded = [tuple(nearest_grid_value(v) for v in palette[3 * i:3 * i + 3])
               for i in range(len(palette) // 3)]
    rounded_frames = split_frames([rounded[i] for i in quantized.getdata()], sheet.width, heights)
    return frames, rounded_frames, seconds, palette_report


def split_frames(pixels, width, heights):
    frames = []
    y = 0
    for h in heights:
        frames.append(pixels[y * width:(y + h) * width])
        y += h
    return frames


def widen(v):
    return (v << 3) | (v >> 2)


def nearest_grid_value(v):
    """The 8-bit value of the 5-bit channel value nearest to v."""
    return min((widen(five) for five in range(32)), key=lambda g: (abs(g - v), g))


def describe_palette(image):
    """How many palette entries pngquant used, and how many of them are transparent."""
    if image.mode != "P":
        return {"mode": image.mode}
    entries = len(image.getpalette()) // 3
    used = sorted({i for i in image.getdata()})
    transparency = image.info.get("transparency", b"")
    if isinstance(transparency, int):
        alpha = {transparency: 0}
    else:
        alpha = {i: a for i, a in enumerate(transparency)}
    opaque = [i for i in used if alpha.get(i, 255) == 255]
    clear = [i for i in used if alpha.get(i, 255) == 0]
    return {"entries": entries, "used": len(used), "opaque": len(opaque),
            "transparent": len(clear), "partly transparent": len(used) - len(opaque) - len(clear)}


def run_orvane(tool, files, scratch):
    output = os.path.join(scratch, "orvane")
    result = subprocess.run([tool, "reduce", "--output", output] + files, check=True,
                            capture_output=True, text=True)
    report = json.loads(result.stdout)
    reduced = [os.path.join(output, os.path.basename(f)) for f in files]
    return load_frames(reduced), report


def measure(tool, pngquant, root, scene):
    folder = os.path.join(root, scene)
    files = frame_files(folder)
    source = load_frames(files)
    scratch = os.path.join(root, scene + "-out")
    os.makedirs(scratch, exist_ok=True)

    orvane_frames, report = run_orvane(tool, files, scratch)
    orvane_total, pixels = squared_error(source, orvane_frames)
    if orvane_total != report["squared_error"] or pixels != report["pixels"]:
        raise SystemExit(f"{scene}: the reduced frames give a squared error of {orvane_total} "
                         f"over {pixels} pixels; orvane_reduce_bench reported "
                         f"{report['squared_error']} over {report['pixels']}")
    pngquant_frames, rounded_frames, pngquant_seconds, palette = run_pngquant(pngquant, files,
                                                                              scratch)
    pngquant_total, _ = squared_error(source, pngquant_frames)
    rounded_total, _ = squared_error(source, rounded_frames)
    return {
        "scene": scene,
        "colours": report["distinct"],
        "pixels": pixels,
        "orvane": psnr(orvane_total, pixels),
        "pngquant": psnr(pngquant_total, pixels),
        "pngquant_rounded": psnr(rounded_total, pixels),
        "orvane_ms": report["ms"],
        "orvane_mean": report["mean_error"],
        "orvane_max": report["max_error"],
        "pngquant_s": pngquant_seconds,
        "palette": palette,
    }


def report(rows):
    say("")
    say("Colour reduction, PSNR over the drawn pixels (dB, 8-bit RGB); pngquant "
        + " ".join(PNGQUANT_ARGUMENTS))
    say("| action | colours | drawn pixels | orvane dB | pngquant dB | orvane - pngquant |"
        " pngquant, palette on the 15-bit grid, dB | orvane mean / max error | orvane CPU ms |"
        " pngquant wall s | pngquant palette |")
    say("|---|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        p = r["palette"]
        palette = (f"{p.get('opaque')} opaque + {p.get('transparent')} transparent"
                   f" (+{p.get('partly transparent')} partly)" if "opaque" in p else str(p))
        say(f"| {r['scene']} | {r['colours']} | {r['pixels']} | {r['orvane']:.3f} | "
            f"{r['pngquant']:.3f} | {r['orvane'] - r['pngquant']:+.3f} | "
            f"{r['pngquant_rounded']:.3f} | "
            f"{r['orvane_mean']:.2f} / {r['orvane_max']:.1f} | {r['orvane_ms']:.1f} | "
            f"{r['pngquant_s']:.2f} | {palette} |")
    for r in rows:
        alpha = r["palette"].get("drawn pixels' alpha")
        if alpha is not None and alpha != [255]:
            say(f"note: {r['scene']}: pngquant gave drawn pixels the alpha values {alpha}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the Release build folder")
    parser.add_argument("--keep", help="write the actions and results here and keep them")
    args = parser.parse_args()

    tool = os.path.join(args.build, "bench", "orvane_reduce_bench")
    pngquant = shutil.which("pngquant")
    if not pngquant:
        raise SystemExit("pngquant is not installed (Debian package pngquant)")
    version = subprocess.run([pngquant, "--version"], capture_output=True, text=True).stdout
    root = args.keep or tempfile.mkdtemp(prefix="orvane-colours-")
    os.makedirs(root, exist_ok=True)
    try:
        say(f"==> shaded actions in {root}; pngquant {version.strip()}")
        subprocess.run([tool, "generate", root], check=True)
        scenes = sorted(n for n in os.listdir(root) if os.path.isdir(os.path.join(root, n))
                        and not n.endswith("-out"))
        rows = []
        for scene in scenes:
            say(f"  {scene}")
            rows.append(measure(tool, pngquant, root, scene))
        report(rows)
    finally:
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

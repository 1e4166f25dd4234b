#!/usr/bin/env python3
"""Project build benchmark, run by scripts/bench --project (standard library only).

Generates a project of 40 animations (type Low, 4 actions of 12 to 24 frames each, 96 x 96
pixels) with orvane_make_workload, then measures in interleaved rounds, files warm in the page
cache:
  - the sum of 40 single `orvane convert` runs, one after the other;
  - `orvane build --jobs 2` from nothing (no output, no state file);
  - `orvane build` with nothing to do, against the status calls of its inputs alone (os.stat of
    every file the build looks at, from Python);
  - `orvane build` after one frame of one animation changed: its time and how many animations
    it built (it should be one).
It also checks that every built output is byte for byte the output of its single conversion.
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ANIMATIONS = 40
ACTIONS = 4
SIZE = 96


def say(text):
    print(text, flush=True)


def run_timed(command, cwd=None):
    start = time.perf_counter()
    result = subprocess.run(command, check=False, capture_output=True, text=True, cwd=cwd)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"failed ({result.returncode}): {' '.join(command)}\n{result.stderr}")
    return elapsed, result


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def generate(tools, root):
    names = []
    text = '[defaults]\ntype = "low"\n'
    for i in range(ANIMATIONS):
        name = f"anim{i:02d}"
        frames = 12 + (i * 13) // ANIMATIONS  # 12 to 24
        subprocess.run([os.path.join(tools, "orvane_make_workload"), os.path.join(root, "art", name),
                        "--actions", str(ACTIONS), "--frames", str(frames), "--size", str(SIZE)],
                       check=True, stdout=subprocess.DEVNULL)
        text += f'\n[[animation]]\nsource = "art/{name}"\noutput = "out/{name}.vd"\n'
        names.append(name)
    with open(os.path.join(root, "orvane.toml"), "w") as f:
        f.write(text)
    return names


def clean(root):
    shutil.rmtree(os.path.join(root, "out"), ignore_errors=True)
    state = os.path.join(root, ".orvane.toml.state")
    if os.path.exists(state):
        os.remove(state)


def stat_inputs(root, names):
    """The status calls a build with nothing to do cannot avoid: every input, every output, the
    project and state files."""
    start = time.perf_counter()
    for name in names:
        folder = os.path.join(root, "art", name)
        for entry in os.listdir(folder):
            os.stat(os.path.join(folder, entry))
        os.stat(os.path.join(root, "out", name + ".vd"))
    os.stat(os.path.join(root, "orvane.toml"))
    os.stat(os.path.join(root, ".orvane.toml.state"))
    return time.perf_counter() - start


def change_one_frame(root, name, round_number):
    frame = os.path.join(root, "art", name, "1_5.bmp")
    with open(frame, "r+b") as f:
        f.seek(-1, os.SEEK_END)
        f.write(bytes([round_number % 256]))
    os.utime(frame, (time.time() + round_number + 1, time.time() + round_number + 1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the Release build folder")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--keep", help="generate the project here and keep it")
    parser.add_argument("--project", action="store_true", help="(the flag that chose this script)")
    args = parser.parse_args()
    orvane = os.path.join(args.build, "cli", "orvane")
    tools = os.path.join(args.build, "bench")
    root = args.keep or tempfile.mkdtemp(prefix="orvane-project-bench-")
    os.makedirs(root, exist_ok=True)
    try:
        say(f"==> project of {ANIMATIONS} animations in {root}")
        names = generate(tools, root)
        singles = os.path.join(root, "singles")
        os.makedirs(singles, exist_ok=True)
        times = {"singles": [], "build": [], "nothing": [], "stat": [], "one": []}
        built_after_one = []
        say(f"==> {os.cpu_count()} cores, {time.strftime('%Y-%m-%d')}; {args.rounds} rounds")
        for round_number in range(args.rounds):
            total = 0.0
            for name in names:
                output = os.path.join(singles, name + ".vd")
                if os.path.exists(output):
                    os.remove(output)
                elapsed, _ = run_timed([orvane, "convert", os.path.join(root, "art", name),
                                        "--type", "low", "--output", output, "--quiet"])
                total += elapsed
            times["singles"].append(total)
            clean(root)
            elapsed, _ = run_timed([orvane, "build", root, "--jobs", "2", "--quiet"])
            times["build"].append(elapsed)
            elapsed, _ = run_timed([orvane, "build", root, "--quiet"])
            times["nothing"].append(elapsed)
            times["stat"].append(stat_inputs(root, names))
            change_one_frame(root, names[round_number % len(names)], round_number)
            elapsed, result = run_timed([orvane, "build", root, "--jobs", "2"])
            times["one"].append(elapsed)
            built_after_one.append(sum(1 for line in result.stderr.splitlines()
                                       if line.startswith("built ")))
        # The last round's changed frame is in the built output only.
        changed_last = names[(args.rounds - 1) % len(names)]
        same = all(sha256(os.path.join(root, "out", n + ".vd")) ==
                   sha256(os.path.join(singles, n + ".vd")) for n in names if n != changed_last)
        median = {key: statistics.median(values) for key, values in times.items()}
        frames = sum(12 + (i * 13) // ANIMATIONS for i in range(ANIMATIONS)) * ACTIONS
        say(f"{ANIMATIONS} animations, {frames} frames of {SIZE} x {SIZE}; medians of "
            f"{args.rounds} rounds")
        say(f"  sum of {ANIMATIONS} single convert runs   {median['singles']:.3f} s")
        say(f"  build from nothing, --jobs 2       {median['build']:.3f} s   "
            f"{median['build'] / median['singles']:.2f} x the sum (goal <= 0.60)")
        say(f"  build with nothing to do           {median['nothing'] * 1000:.1f} ms "
            f"(status calls of its inputs alone: {median['stat'] * 1000:.1f} ms; goal <= 50 ms "
            f"more)")
        say(f"  build after one changed frame      {median['one']:.3f} s, animations built: "
            f"{sorted(set(built_after_one))}")
        say(f"  outputs identical to single conversions: {'yes' if same else 'NO'}")
    finally:
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Times Pillow on the same bytes as the poster image benchmark and compares.

For each source picture (a 1000 x 1500 photographic JPEG, a PNG with alpha,
a GIF and a WebP, made by the benchmark itself, and a JPEG and a WebP of a
1000 x 1500 picture of fine texture, the poster tests' detail.jpg and
detail.webp) and each poster size (the grid's, the hot row's, the details
window's, and the grid's at a device pixel ratio of 2), the
benchmark's case and Pillow's plain pipeline (Image.open + convert("RGB") +
resize(LANCZOS)) are timed in paired, interleaved rounds: in every round each
case runs ours and then Pillow's (or Pillow's and then ours, alternating
from round to round), so that both see the same load. A case's ratio is the
median over the rounds of ours / Pillow's; its times are the medians of each
side. The PSNR is that of the benchmark's picture against Pillow's. The
floors (a JPEG's entropy decoding, a PNG's inflate, a GIF's first frame at
its own size, a WebP's decoding to its YUV planes, and the Lanczos alone
from a whole 1000 x 1500 picture) are timed in the same rounds and given as
ratios to Pillow's times. The load average is printed before and after,
since a loaded machine slows both sides but not always alike. On a shared
machine, pin the whole run to a few cores (taskset -c 8,9 ...).

    /usr/bin/python3 bench/compare_posters.py build/release/bench/nuvelta_poster_image_bench
    /usr/bin/python3 bench/compare_posters.py BENCH --rounds 11 --seconds 0.3
    /usr/bin/python3 bench/compare_posters.py BENCH --formats jpeg,jpeg_detail

Needs Debian's python3-pil (scripts/bootstrap installs it).
"""
import argparse
import io
import json
import math
import os
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

from PIL import Image, ImageChops, ImageStat

FORMATS = [("jpeg", "jpg"), ("png_alpha", "png"), ("gif", "gif"), ("webp", "webp"),
           ("jpeg_detail", "jpg"), ("webp_detail", "webp")]
SIZES = [(210, 298), (84, 118), (280, 420), (420, 596)]
# The goals, as ratios to Pillow's time, on the benchmark's own pictures at
# the poster sizes of a device pixel ratio of 1: JPEG, PNG, GIF, WebP. Every
# case at least 45 dB against Pillow's Lanczos, the fine-detail pictures at
# the grid's size at ratios 1 and 2 above all.
GOALS = {"jpeg": 0.20, "png_alpha": 0.35, "gif": 0.22, "webp": 0.30}
TIMED_SIZES = SIZES[:3]
FLOORS = {0: "JPEG entropy decoding", 1: "PNG inflate (libdeflate)",
          2: "GIF first frame, own size (giflib blocks, our LZW, palette)",
          3: "WebP decoding to its YUV planes (libwebp, one thread)",
          4: "JPEG entropy decoding, fine detail",
          5: "WebP decoding to its YUV planes, fine detail"}
MIN_PSNR = 45.0


def pillow_once(data, size):
    image = Image.open(io.BytesIO(data))
    return image.convert("RGB").resize(size, Image.LANCZOS)


def pillow_ms(data, size, seconds):
    """Pillow's mean time a call over about `seconds`, after one warm-up."""
    pillow_once(data, size)
    count = 0
    start = time.perf_counter()
    while True:
        pillow_once(data, size)
        count += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            return elapsed * 1000 / count


def bench_times(bench, folder, pattern, seconds):
    """The benchmark's mean wall and CPU times (all its threads) for the one
    case `pattern` names, over about `seconds`."""
    run = subprocess.run(
        [bench, f"--poster_samples_from={folder}", f"--benchmark_filter={pattern}",
         f"--benchmark_min_time={seconds}", "--benchmark_format=json"],
        check=True, capture_output=True, text=True)
    entries = json.loads(run.stdout)["benchmarks"]
    if len(entries) != 1:
        raise SystemExit(f"expected one benchmark for {pattern}")
    if entries[0].get("error_occurred"):
        raise SystemExit(f"{pattern}: {entries[0].get('error_message')}")
    return entries[0]["real_time"], entries[0]["cpu_time"]


def bench_ms(bench, folder, pattern, seconds):
    return bench_times(bench, folder, pattern, seconds)[0]


def ours_times(bench, folder, format_index, size_index, seconds):
    return bench_times(bench, folder, f"^BM_PosterImage/{format_index}/{size_index}/", seconds)


def has_floors(bench):
    run = subprocess.run([bench, "--benchmark_list_tests=true"], check=True,
                         capture_output=True, text=True)
    return "BM_PosterFloor" in run.stdout


def psnr(ours, theirs):
    difference = ImageChops.difference(ours.convert("RGB"), theirs.convert("RGB"))
    squares = ImageStat.Stat(difference).sum2
    error = sum(squares) / (3 * ours.width * ours.height)
    return math.inf if error == 0 else 10 * math.log10(255 * 255 / error)


def goal_for(name, size):
    return GOALS.get(name) if size in TIMED_SIZES else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bench")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--seconds", type=float, default=0.25,
                        help="time spent on each side of a case in each round")
    parser.add_argument("--formats", default=",".join(name for name, _ in FORMATS),
                        help="the pictures to time, by name, separated by commas")
    arguments = parser.parse_args()
    chosen = set(arguments.formats.split(","))

    with tempfile.TemporaryDirectory() as folder:
        # Writes the sources and the benchmark's own pictures; times nothing.
        subprocess.run([arguments.bench, f"--poster_samples_dir={folder}",
                        "--benchmark_filter=^$"], check=True, capture_output=True)
        load_before = os.getloadavg()
        cases = []
        for f, (name, extension) in enumerate(FORMATS):
            if name not in chosen:
                continue
            data = (Path(folder) / f"{name}.{extension}").read_bytes()
            for s, size in enumerate(SIZES):
                cases.append((f, s, name, size, data))
        ours = {case[:2]: [] for case in cases}
        ours_cpu = {case[:2]: [] for case in cases}
        theirs = {case[:2]: [] for case in cases}
        floors = ({f: [] for f in FLOORS if FORMATS[f][0] in chosen}
                  if has_floors(arguments.bench) else {})
        resizes = ({s: [] for s in range(len(TIMED_SIZES))}
                   if floors and "gif" in chosen else {})
        for round_number in range(arguments.rounds):
            for f in floors:
                floors[f].append(bench_ms(arguments.bench, folder, f"^BM_PosterFloor/{f}/",
                                          arguments.seconds))
            for s in resizes:
                resizes[s].append(bench_ms(arguments.bench, folder, f"^BM_PosterResize/{s}/",
                                           arguments.seconds))
            for f, s, _name, size, data in cases:
                if round_number % 2 == 1:
                    theirs[(f, s)].append(pillow_ms(data, size, arguments.seconds))
                wall, cpu = ours_times(arguments.bench, folder, f, s, arguments.seconds)
                ours[(f, s)].append(wall)
                ours_cpu[(f, s)].append(cpu)
                if round_number % 2 == 0:
                    theirs[(f, s)].append(pillow_ms(data, size, arguments.seconds))
        load_after = os.getloadavg()

        print(f"load average before: {load_before[0]:.2f} {load_before[1]:.2f} "
              f"{load_before[2]:.2f}; after: {load_after[0]:.2f} {load_after[1]:.2f} "
              f"{load_after[2]:.2f} ({os.cpu_count()} CPUs)")
        print(f"{arguments.rounds} paired rounds of {arguments.seconds} s a side; "
              "times are medians, the ratio is the median of the rounds' ratios")
        print("ours ms is wall time; ours CPU ms counts every thread of the process")
        print(f"{'case':<20}{'ours ms':>9}{'ours CPU ms':>13}{'Pillow ms':>11}{'ratio':>8}"
              f"{'goal':>7}{'PSNR dB':>9}  verdict")
        all_met = True
        for f, s, name, size, data in cases:
            ratios = [a / b for a, b in zip(ours[(f, s)], theirs[(f, s)])]
            ratio = statistics.median(ratios)
            picture = Image.open(Path(folder) / f"ours_{name}_{size[0]}x{size[1]}.ppm")
            quality = psnr(picture, pillow_once(data, size))
            goal = goal_for(name, size)
            met = quality >= MIN_PSNR and (goal is None or ratio <= goal)
            all_met = all_met and met
            goal_text = f"{goal:.2f}" if goal is not None else "-"
            print(f"{name + ' ' + str(size[0]) + 'x' + str(size[1]):<20}"
                  f"{statistics.median(ours[(f, s)]):>9.2f}"
                  f"{statistics.median(ours_cpu[(f, s)]):>13.2f}"
                  f"{statistics.median(theirs[(f, s)]):>11.2f}{ratio:>8.3f}{goal_text:>7}"
                  f"{quality:>9.1f}  {'met' if met else 'NOT MET'}")
        print("every goal met" if all_met else "some goals not met")
        if floors:
            print()
            print(f"{'floor':<62}{'ms':>8}{'of Pillow at 210x298':>22}")
            for f in floors:
                ratios = [a / b for a, b in zip(floors[f], theirs[(f, 0)])]
                print(f"{FLOORS[f]:<62}{statistics.median(floors[f]):>8.2f}"
                      f"{statistics.median(ratios):>22.3f}")
        if resizes:
            print()
            print(f"{'Lanczos alone from 1000x1500 RGB':<62}{'ms':>8}{'of Pillow GIF there':>22}")
            gif = next(f for f, (name, _) in enumerate(FORMATS) if name == "gif")
            for s, size in enumerate(TIMED_SIZES):
                ratios = [a / b for a, b in zip(resizes[s], theirs[(gif, s)])]
                print(f"{'to ' + str(size[0]) + 'x' + str(size[1]):<62}"
                      f"{statistics.median(resizes[s]):>8.2f}{statistics.median(ratios):>22.3f}")


if __name__ == "__main__":
    main()

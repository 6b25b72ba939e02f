#!/usr/bin/python3
"""Times Pillow on the same bytes as the poster image benchmark and compares.

For each source picture (a 1000 x 1500 photographic JPEG, a PNG with alpha
and a GIF, made by the benchmark itself) and each poster size, Pillow's
Image.open + convert("RGB") + resize(LANCZOS) is timed, the benchmark's
median is read, and the ratio of the two medians is printed with the PSNR
of the benchmark's picture against Pillow's.

    /usr/bin/python3 bench/compare_posters.py build/release/bench/nuvelta_poster_image_bench

Needs Debian's python3-pil (scripts/bootstrap installs it).
"""
import io
import json
import math
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from PIL import Image

FORMATS = [("jpeg", "jpg"), ("png_alpha", "png"), ("gif", "gif")]
SIZES = [(210, 298), (84, 118), (280, 420)]
REPETITIONS = 15


def pillow_once(data, size):
    image = Image.open(io.BytesIO(data))
    return image.convert("RGB").resize(size, Image.LANCZOS)


def pillow_decode(data, _size):
    image = Image.open(io.BytesIO(data))
    image.load()
    return image


def pillow_median_ms(data, size, work=pillow_once):
    work(data, size)  # warm up
    times = []
    for _ in range(REPETITIONS):
        start = time.perf_counter()
        work(data, size)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def psnr(ours, theirs):
    a = ours.tobytes()
    b = theirs.tobytes()
    error = sum((x - y) * (x - y) for x, y in zip(a, b)) / len(a)
    return math.inf if error == 0 else 10 * math.log10(255 * 255 / error)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    bench = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        run = subprocess.run(
            [bench, f"--poster_samples_dir={folder}", "--benchmark_filter=BM_Poster",
             f"--benchmark_repetitions={REPETITIONS}", "--benchmark_report_aggregates_only=true",
             "--benchmark_format=json"],
            check=True, capture_output=True, text=True)
        medians = {}
        for entry in json.loads(run.stdout)["benchmarks"]:
            if entry.get("aggregate_name") == "median":
                medians[entry["label"]] = entry["real_time"]
        print(f"{'case':<22}{'ours ms':>9}{'Pillow ms':>11}{'ratio':>8}{'PSNR dB':>9}")
        worst = 0.0
        for name, extension in FORMATS:
            data = (Path(folder) / f"{name}.{extension}").read_bytes()
            for width, height in SIZES:
                label = f"{name} {width}x{height}"
                theirs = pillow_median_ms(data, (width, height))
                ours = medians[label]
                picture = Image.open(Path(folder) / f"ours_{name}_{width}x{height}.ppm")
                quality = psnr(picture, pillow_once(data, (width, height)))
                worst = max(worst, ours / theirs)
                print(f"{label:<22}{ours:>9.2f}{theirs:>11.2f}{ours / theirs:>8.3f}"
                      f"{quality:>9.1f}")
        print(f"largest ratio {worst:.3f} (target 0.25)")
        print()
        print("decode alone, full size (Pillow: Image.open + load)")
        print(f"{'format':<22}{'ours ms':>9}{'Pillow ms':>11}")
        for name, extension in FORMATS:
            data = (Path(folder) / f"{name}.{extension}").read_bytes()
            theirs = pillow_median_ms(data, None, pillow_decode)
            print(f"{name:<22}{medians[name + ' decode']:>9.2f}{theirs:>11.2f}")


if __name__ == "__main__":
    main()

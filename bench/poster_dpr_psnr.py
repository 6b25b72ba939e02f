#!/usr/bin/python3
"""The first grid tile's poster as the client shows it, at device pixel
ratios 1 and 2, against Pillow's Lanczos of the same bytes at the device
size. Runs the poster test that draws it under the toolkit's scale factor
and has it save what it drew:

    /usr/bin/python3 bench/poster_dpr_psnr.py build/dev/tests/catalogue/nuvelta_poster_tests
"""
import math
import os
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "tests", "catalogue", "fixtures", "posters", "photo.jpg")
TEST = "GridPosterTest.TilesShowSharpPostersAtTheScreensRatio"


def psnr(a, b):
    if a.size != b.size:
        raise SystemExit(f"sizes differ: {a.size} and {b.size}")
    total = 0
    count = 0
    for pa, pb in zip(a.getdata(), b.getdata()):
        for ca, cb in zip(pa, pb):
            total += (ca - cb) ** 2
            count += 1
    mse = total / count
    return float("inf") if mse == 0 else 10 * math.log10(255 * 255 / mse)


def shown_at(binary, ratio, folder):
    path = os.path.join(folder, f"shown_{ratio}.png")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QT_SCALE_FACTOR=str(ratio),
               NUVELTA_POSTER_GRAB=path)
    subprocess.run([binary, f"--gtest_filter={TEST}"], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    return Image.open(path).convert("RGB")


def main():
    binary = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        for ratio in (1, 2):
            shown = shown_at(binary, ratio, folder)
            reference = Image.open(SOURCE).convert("RGB").resize(
                (210 * ratio, 298 * ratio), Image.LANCZOS)
            print(f"ratio {ratio}: shown {shown.size[0]} x {shown.size[1]}, "
                  f"PSNR against Pillow's Lanczos at the device size {psnr(shown, reference):.2f} dB")


if __name__ == "__main__":
    main()

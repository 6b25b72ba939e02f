#!/usr/bin/python3
"""The first grid tile's poster as the client shows it, at device pixel
ratios 1 and 2, against Pillow's Lanczos of the same bytes at the device
size. Runs the poster test that draws it under the toolkit's scale factor
and has it save what it drew, for each poster fixture named (photo.jpg
unless told; detail.jpg and detail.webp are the photographs of fine
texture, which the goal of 45 dB is about):

    /usr/bin/python3 bench/poster_dpr_psnr.py build/dev/tests/catalogue/nuvelta_poster_tests
    /usr/bin/python3 bench/poster_dpr_psnr.py TESTS detail.jpg detail.webp
"""
import math
import os
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "catalogue", "fixtures", "posters")
TEST = "GridPosterTest.TilesShowSharpPostersAtTheScreensRatio"
MIN_PSNR = 45.0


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


def shown_at(binary, source, ratio, folder):
    path = os.path.join(folder, f"shown_{ratio}.png")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QT_SCALE_FACTOR=str(ratio),
               NUVELTA_POSTER_GRAB=path, NUVELTA_POSTER_SOURCE=source)
    subprocess.run([binary, f"--gtest_filter={TEST}"], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    return Image.open(path).convert("RGB")


def main():
    binary = sys.argv[1]
    sources = sys.argv[2:] or ["photo.jpg"]
    all_met = True
    with tempfile.TemporaryDirectory() as folder:
        for source in sources:
            for ratio in (1, 2):
                shown = shown_at(binary, source, ratio, folder)
                reference = Image.open(os.path.join(FIXTURES, source)).convert("RGB").resize(
                    (210 * ratio, 298 * ratio), Image.LANCZOS)
                quality = psnr(shown, reference)
                met = quality >= MIN_PSNR
                all_met = all_met and met
                print(f"{source} at ratio {ratio}: shown {shown.size[0]} x {shown.size[1]}, "
                      f"PSNR against Pillow's Lanczos at the device size {quality:.2f} dB "
                      f"({'met' if met else 'NOT MET'})")
    print(f"every poster at least {MIN_PSNR:.0f} dB" if all_met else "some posters below the goal")


if __name__ == "__main__":
    main()

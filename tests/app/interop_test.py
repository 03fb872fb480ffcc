#!/usr/bin/python3
"""An independent TGA reader (Pillow) must decode the test.tga the program
writes to the colours it was given: every sample of the corpus, and generated
pictures with every alpha value.

Usage: interop_test.py TGA_READER generated
       interop_test.py TGA_READER corpus CORPUS_DIR

The corpus form exits with status 77 (skipped) when the corpus is absent.
"""
import os
import random
import sys
import tempfile

from PIL import Image

from tga_files import bgra_to_rgba, header, program_command, run_child


def convert(program, image2):
    """Runs the program on image2's bytes; returns test.tga as Pillow reads it."""
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "image2.tga"), "wb") as f:
            f.write(image2)
        env = dict(os.environ, SDL_VIDEODRIVER="tga-test-no-such-driver")
        run_child(program_command(program), cwd=folder, env=env, timeout=60)
        with Image.open(os.path.join(folder, "test.tga")) as image:
            if image.format != "TGA" or image.mode != "RGBA":
                raise AssertionError(f"read as {image.format} {image.mode}")
            return image.size, image.tobytes()


def generated(width, height, seed):
    """A raw top-down 32-bit TGA with random colours, alpha and short runs."""
    rng = random.Random(seed)
    pixels = bytearray()
    while len(pixels) < width * height * 4:
        value = bytes(rng.randrange(256) for _ in range(4))
        pixels += value * rng.choice([1, 1, 2, 3, 5, 200])
    pixels = bytes(pixels[: width * height * 4])
    return header(2, width, height, 32, 0x28) + pixels, bgra_to_rgba(pixels)


SKIPPED = 77


def main():
    program, what = sys.argv[1], sys.argv[2]
    checked = failed = 0

    def check(name, image2, size, rgba):
        nonlocal checked, failed
        checked += 1
        got_size, got = convert(program, image2)
        if got_size != size or got != rgba:
            failed += 1
            print(f"FAIL {name}: size {got_size} vs {size}, colours differ: {got != rgba}")

    if what == "generated":
        for seed, (width, height) in enumerate([(1, 1), (130, 3), (257, 64), (64, 257)]):
            image2, rgba = generated(width, height, seed)
            check(f"generated {width}x{height}", image2, (width, height), rgba)
    else:
        corpus = sys.argv[3]
        tsv = os.path.join(corpus, "expected.tsv")
        if not os.path.exists(tsv):
            print(f"no sample corpus at {corpus}: skipped")
            return SKIPPED
        with open(tsv) as rows:
            next(rows)
            for row in rows:
                file, outcome, width, height, pixels = row.rstrip("\n").split("\t")
                if outcome != "ok":
                    continue
                with open(os.path.join(corpus, file), "rb") as f:
                    image2 = f.read()
                with open(os.path.join(corpus, pixels), "rb") as f:
                    rgba = bgra_to_rgba(f.read())
                check(file, image2, (int(width), int(height)), rgba)

    print(f"{checked - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

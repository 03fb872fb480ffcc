#!/usr/bin/python3
"""Two builds of the conversion run (tga-convert) must give the same results
on every input: the same lines, the same status, the same test.tga bytes,
the same colours read back from it, and the same colours averaged down as a
smaller window shows them. One build is this machine's own; the
other is for another processor or system, run through its emulator.

Inputs: every sample of the corpus when there is one, the small files of
every variant that tga-seeds (beside the reference build's tga-convert)
writes, damaged copies of them, and two larger pictures of random colours
and alphas, which the averaging shares among threads.

Usage: compare_builds.py [--crlf] NAME REFERENCE_CONVERT [CORPUS_DIR] -- EMULATOR... OTHER_CONVERT

With --crlf the other build writes its lines as Windows programs do, in
text mode, each ending in a carriage return and a newline.
"""
import concurrent.futures
import os
import random
import sys
import tempfile

from tga_files import header, run_child, text_mode_lines


def inputs(corpus, seeds):
    rng = random.Random(20261222)
    files = []
    if corpus and os.path.exists(os.path.join(corpus, "expected.tsv")):
        with open(os.path.join(corpus, "expected.tsv")) as rows:
            next(rows)
            for row in rows:
                name = row.split("\t")[0]
                with open(os.path.join(corpus, name), "rb") as f:
                    files.append((name, f.read()))
    made = []
    with tempfile.TemporaryDirectory() as folder:
        run_child([seeds, folder], check=True)
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                made.append((name, f.read()))
    files += made
    for k in range(300):
        name, data = made[k % len(made)]
        data = bytearray(data)
        if k % 3 == 0:
            data = data[: rng.randrange(len(data))]
        else:
            for _ in range(rng.randrange(1, 5)):
                data[rng.randrange(len(data))] = rng.randrange(256)
        files.append((f"{name}, damaged {k}", bytes(data)))
    for width, height in ((1200, 900), (2600, 7)):
        pixels = rng.randbytes(width * height * 4)
        files.append((f"{width} x {height} random", header(2, width, height, 32, 8) + pixels))
    return files


def run(command, image2):
    """What a conversion run gives: status, lines, test.tga, colours read back."""
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "image2.tga"), "wb") as f:
            f.write(image2)
        done = run_child(command + ["decoded", "scaled"], cwd=folder, timeout=120)

        def read(name):
            path = os.path.join(folder, name)
            if not os.path.exists(path):
                return None
            with open(path, "rb") as f:
                return f.read()
        return done.returncode, done.stdout, read("test.tga"), read("decoded"), read("scaled")


def main():
    args = sys.argv[1:]
    crlf = args[0] == "--crlf"
    args = args[1:] if crlf else args
    split = args.index("--")
    name, reference = args[0], [os.path.abspath(args[1])]
    corpus = args[2] if split > 2 else None
    other = args[split + 1:]
    other[-1] = os.path.abspath(other[-1])
    files = inputs(corpus, os.path.join(os.path.dirname(reference[0]), "tga-seeds"))
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        results = pool.map(lambda f: (f[0], run(reference, f[1]), run(other, f[1])), files)
        for file, expected, got in results:
            if crlf:
                got = (got[0], text_mode_lines(got[1])) + got[2:]
            if got != expected:
                failed += 1
                what = [part for part, a, b in zip(("status", "lines", "test.tga", "colours", "scaled"), expected, got) if a != b]
                print(f"FAIL {file}: {', '.join(what)} differ ({expected[:2]} against {got[:2]})")
    print(f"{name}: {len(files) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

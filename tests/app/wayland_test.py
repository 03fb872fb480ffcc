#!/usr/bin/python3
"""End to end on a Wayland desktop: weston, in its X11 backend inside an
Xvfb display (so that it has a seat), with its desktop shell and panel. The
program, run with SDL's Wayland driver and no X display, opens a window
titled "TGA Reader" of exactly the picture's size that shows the picture
upright, pixel for pixel; a picture that does not fit the area the shell
leaves for windows (the output's own size among them) opens whole in it,
below the panel, in the largest window of its proportions that fits there,
each pixel the average of the stored colours it covers; SIGTERM ends the
program at once. What weston shows is the top-left
of the Xvfb screen; where its windows and panel lie, and their titles, come
from weston's own scene graph (weston-debug). Ends with the line
`wayland: P passed, F failed, 0 skipped`.

Usage: wayland_test.py TGA_READER
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import X, display

from tga_files import (blocks_average, blocks_picture, fit_inside, header, run_checks, start_xvfb, tga_of, thirds_tga,
                       thirds_wrong, wait_for)

OUTPUT_WIDTH, OUTPUT_HEIGHT = 1280, 800
TITLE = "TGA Reader"
WIDTH, HEIGHT = 37, 23
SIGNAL_SECONDS = 1.0


def colour(x, y):
    """An opaque colour unique to (x, y) of the upright picture, as (r, g, b)."""
    return (x * 6 + 10) & 0xFF, (y * 11 + 5) & 0xFF, (x * 3 + y * 7) & 0xFF


def small_picture():
    """The picture as a raw 24-bit TGA stored bottom up."""
    body = bytearray()
    for y in reversed(range(HEIGHT)):
        for x in range(WIDTH):
            r, g, b = colour(x, y)
            body += bytes((b, g, r))
    return header(2, WIDTH, HEIGHT, 24) + bytes(body)


class Weston:
    """weston on the Xvfb display, with a runtime folder and socket of its own."""

    def __init__(self, x_display):
        self.runtime = tempfile.mkdtemp(prefix="tga-weston-")
        os.chmod(self.runtime, 0o700)
        self.socket = "tga-test-wayland"
        env = dict(os.environ, DISPLAY=x_display, XDG_RUNTIME_DIR=self.runtime)
        env.pop("WAYLAND_DISPLAY", None)
        self.log = open(os.path.join(self.runtime, "weston.log"), "w")
        self.process = subprocess.Popen(["weston", "--backend=x11-backend.so", f"--width={OUTPUT_WIDTH}",
                                         f"--height={OUTPUT_HEIGHT}", "--idle-time=0", f"--socket={self.socket}",
                                         "--debug"], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        wait_for("weston's panel", lambda: self.views().get("panel"), seconds=30)

    def client_env(self):
        env = dict(os.environ, SDL_VIDEODRIVER="wayland", WAYLAND_DISPLAY=self.socket, XDG_RUNTIME_DIR=self.runtime)
        for name in ("DISPLAY", "SDL_RENDER_DRIVER"):
            env.pop(name, None)
        return env

    def views(self):
        """The panel's, the pointer's, the top-level windows' and the last
        one's title bar's rectangles, as (x0, y0, x1, y1), from weston's
        scene graph: {"panel": rect, "cursor": rect, title: rect, "title
        bar": rect}."""
        try:
            graph = subprocess.run(["weston-debug", "scene-graph"], env=self.client_env(), stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True, timeout=5).stdout
        except subprocess.TimeoutExpired:
            return {}
        found = {}
        window = None
        for label, *rect in re.findall(r"View \d+ \(([^\n]*)\):\n\s*position: \((-?\d+), (-?\d+)\) -> "
                                       r"\((-?\d+), (-?\d+)\)", graph):
            corners = tuple(int(v) for v in rect)
            title = re.search(r"top-level window '([^']*)'", label)
            if title:
                found[title.group(1)] = window = corners
            elif window and "wl_subsurface" in label and corners[0] == window[0] and corners[2] == window[2] \
                    and corners[3] == window[1]:
                # The title bar libdecor draws: a sub-surface as wide as the
                # window, just above it.
                found["title bar"] = corners
            elif "panel for output" in label:
                found["panel"] = corners
            elif "cursor" in label:
                found["cursor"] = corners
        return found

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.log.close()
        subprocess.run(["rm", "-rf", self.runtime])


def screen_pixels(conn, rect, cursor=None):
    """What the Xvfb screen, weston's output at its top left, shows in rect,
    row by row; None for each pixel under the pointer's rectangle."""
    x0, y0, x1, y1 = rect
    data = conn.screen().root.get_image(x0, y0, x1 - x0, y1 - y0, X.ZPixmap, 0xFFFFFFFF).data
    pixels = [(data[i + 2], data[i + 1], data[i]) for i in range(0, (x1 - x0) * (y1 - y0) * 4, 4)]
    if cursor:
        for y in range(max(y0, cursor[1]), min(y1, cursor[3])):
            for x in range(max(x0, cursor[0]), min(x1, cursor[2])):
                pixels[(y - y0) * (x1 - x0) + x - x0] = None
    return pixels


class Run:
    """The program in a fresh folder holding image2, on weston."""

    def __init__(self, weston, program, image2):
        self.folder = tempfile.TemporaryDirectory()
        with open(os.path.join(self.folder.name, "image2.tga"), "wb") as f:
            f.write(image2)
        self.child = subprocess.Popen([os.path.abspath(program)], cwd=self.folder.name, env=weston.client_env(),
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def alive(self, name):
        if self.child.poll() is not None:
            raise AssertionError(f"{name}: ended early with {self.child.returncode}: {self.child.stdout.read()!r}")

    def end(self):
        if self.child.poll() is None:
            self.child.kill()
            self.child.wait()
        self.folder.cleanup()


def check_small(weston, conn, program):
    """A picture that fits: a window of its size with the title, showing it
    upright; SIGTERM ends the program at once."""
    name = f"{WIDTH} x {HEIGHT}"
    expected = [colour(x, y) for y in range(HEIGHT) for x in range(WIDTH)]
    run = Run(weston, program, small_picture())
    try:
        seen = None

        def shown():
            nonlocal seen
            run.alive(name)
            views = weston.views()
            rect = seen = views.get(TITLE)
            if rect is None or (rect[2] - rect[0], rect[3] - rect[1]) != (WIDTH, HEIGHT):
                return False
            return all(got in (None, want) for got, want in zip(screen_pixels(conn, rect, views.get("cursor")),
                                                                expected))
        try:
            wait_for(f"a {WIDTH} x {HEIGHT} window titled {TITLE!r} showing the picture", shown, seconds=30)
        except AssertionError as failure:
            raise AssertionError(f"{name}: {failure}; saw {seen or 'no such window'}") from None
        run.child.send_signal(signal.SIGTERM)
        asked = time.monotonic()
        out, _ = run.child.communicate(timeout=30)
        took = time.monotonic() - asked
        assert run.child.returncode == -signal.SIGTERM, f"{name}: status {run.child.returncode} after SIGTERM"
        assert took <= SIGNAL_SECONDS, f"{name}: ended {took:.2f} s after SIGTERM"
        assert out == b"", f"{name}: printed {out!r}"
    finally:
        run.end()


def blocks_wrong(width, height, columns, rows):
    """What is wrong with a window showing a picture of blocks, as
    wrong(pixels, shown_width, shown_height): a pixel more than a level from
    the average of what it covers; None when nothing is."""
    picture, block_colour = blocks_picture(width, height, columns, rows)

    def wrong(pixels, shown_width, shown_height):
        expected = blocks_average(width, height, columns, rows, block_colour, shown_width, shown_height)
        for at, (got, want) in enumerate(zip(pixels, expected)):
            if got is not None and any(abs(g - w) > 1 for g, w in zip(got, want)):
                return f"({at % shown_width}, {at // shown_width}) shows {got}, not {tuple(round(w, 1) for w in want)}"
        return None
    return tga_of(picture), wrong


def check_fitted(weston, conn, program, name, image2, width, height, wrong):
    """A picture that does not fit the area weston leaves for windows, the
    output's own size among them: the whole window in the area below the
    panel, the largest of the picture's proportions there; one that fits, a
    window of its size. wrong(pixels, width, height) says what is wrong with
    what the window shows, or None."""
    run = Run(weston, program, image2)
    try:
        panel = weston.views()["panel"]
        seen = None

        def shown():
            nonlocal seen
            run.alive(name)
            views = weston.views()
            rect = views.get(TITLE)
            seen = rect
            if rect is None:
                return False
            # The area weston leaves for windows: the output below its
            # panel, less the title bar where one is drawn.
            bar = views.get("title bar")
            area_width, area_height = OUTPUT_WIDTH, OUTPUT_HEIGHT - panel[3] - (bar[3] - bar[1] if bar else 0)
            fits = width <= area_width and height <= area_height
            largest = (width, height) if fits else fit_inside(width, height, area_width, area_height)
            if (rect[2] - rect[0], rect[3] - rect[1]) != largest:
                seen = f"{rect}, not {largest[0]} x {largest[1]}"
                return False
            # NOTE: where a decorated window goes is weston's choice, which
            # can leave the top 2 pixels of its title bar under the panel;
            # the program cannot place it on Wayland. The picture itself is
            # whole below the panel, and the title bar on the output.
            whole = rect[0] >= 0 and rect[1] >= panel[3] and rect[2] <= OUTPUT_WIDTH and rect[3] <= OUTPUT_HEIGHT
            if not whole or (bar and bar[1] < 0):
                seen = f"{rect}, title bar {bar}, not wholly on the output"
                return False
            problem = wrong(screen_pixels(conn, rect, views.get("cursor")), *largest)
            if problem:
                seen = f"{rect}, whose {problem}"
                return False
            return True
        try:
            wait_for("the largest window that fits below the panel, showing the whole picture", shown, seconds=30)
        except AssertionError as failure:
            raise AssertionError(f"{name}: {failure}; saw {seen or 'no such window'}, panel {panel}") from None
    finally:
        run.end()


def check_blocks(weston, conn, program, width, height, columns, rows):
    image2, wrong = blocks_wrong(width, height, columns, rows)
    check_fitted(weston, conn, program, f"{width} x {height} blocks", image2, width, height, wrong)


def check_thirds(weston, conn, program, width, height):
    """The stored colours, alpha weighing nothing, pixel for pixel and
    averaged down alike."""
    check_fitted(weston, conn, program, f"{width} x {height} thirds", thirds_tga(width, height), width, height,
                 thirds_wrong)


def main():
    program = sys.argv[1]
    server, x_display = start_xvfb(OUTPUT_WIDTH, OUTPUT_HEIGHT)
    passed = failed = 0
    weston = None
    try:
        weston = Weston(x_display)
        conn = display.Display(x_display)
        checks = [lambda: check_small(weston, conn, program),
                  lambda: check_blocks(weston, conn, program, 2500, 2500, 5, 5),
                  lambda: check_blocks(weston, conn, program, 20000, 300, 10, 2),
                  lambda: check_blocks(weston, conn, program, OUTPUT_WIDTH, OUTPUT_HEIGHT, 4, 2),
                  lambda: check_thirds(weston, conn, program, 300, 200),
                  lambda: check_thirds(weston, conn, program, 3000, 600)]
        passed, failed = run_checks(checks)
    except AssertionError as error:
        failed += 1
        print(f"FAIL weston: {error}")
    finally:
        if weston is not None:
            weston.stop()
        server.terminate()
        server.wait()
    print(f"wayland: {passed} passed, {failed} failed, 0 skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

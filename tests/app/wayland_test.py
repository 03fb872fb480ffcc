#!/usr/bin/python3
"""End to end on a Wayland desktop: weston, in its X11 backend inside an
Xvfb display (so that it has a seat), with its desktop shell and panel. The
program, run with SDL's Wayland driver and no X display, opens a window
titled "TGA Reader" of exactly the picture's size that shows the picture
upright, pixel for pixel; a picture that does not fit the area the shell
leaves for windows (the output's own size among them) opens whole in it,
below the panel, in the largest window of its proportions that fits there,
each pixel the average of the stored colours it covers; SIGTERM ends the
program by its default action, and the close button of its title bar with
status 0. What weston shows is the top-left of the Xvfb screen; where its
windows and panel lie, and their titles, come from weston's own scene graph
(weston-debug). Ends with the line `wayland: P passed, F failed, S skipped`;
without weston, Xvfb, python3-xlib or Pillow the checks are skipped.

With --work-area, only the picture of the output's own size, which fits the
output but not the area below the panel: the case that needs the program to
measure that area, as the native test stage runs it (status 77 for a skip).

Usage: wayland_test.py TGA_READER [--work-area]
"""
import os
import re
import shutil
import signal
import sys
import tempfile

try:
    from Xlib import X, display
    from Xlib.ext import xtest
except ImportError:  # main says so and skips
    pass

from windows import (HEIGHT, SKIP_STATUS, TITLE, WIDTH, Child, blocks_average, blocks_picture, colour, fit_inside,
                     missing, rgb_of, run_checks, run_tool, small_tga, start_xvfb, tga_of, thirds_tga, thirds_wrong,
                     wait_for)

OUTPUT_WIDTH, OUTPUT_HEIGHT = 1280, 800


class Weston:
    """weston on the Xvfb display, with a runtime folder and socket of its own."""

    def __init__(self, x_display):
        self.runtime = tempfile.mkdtemp(prefix="tga-weston-")
        os.chmod(self.runtime, 0o700)
        self.socket = "tga-test-wayland"
        env = dict(os.environ, DISPLAY=x_display, XDG_RUNTIME_DIR=self.runtime)
        env.pop("WAYLAND_DISPLAY", None)
        self.log = open(os.path.join(self.runtime, "weston.log"), "w")
        self.process = Child(["weston", "--backend=x11-backend.so", f"--width={OUTPUT_WIDTH}",
                              f"--height={OUTPUT_HEIGHT}", "--idle-time=0", f"--socket={self.socket}", "--debug",
                              f"--log={self.log.name}"], env=env, stdout=self.log)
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
        bar": rect}, and the process id of the client whose surface the
        pointer is over, which sets its image: {"pointer over": pid}."""
        graph = run_tool(["weston-debug", "scene-graph"], self.client_env())
        if graph is None:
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
                owner = re.search(r"PID (\d+)", label)
                found["pointer over"] = int(owner.group(1)) if owner else None
        return found

    def stop(self):
        self.process.stop()
        self.log.close()
        shutil.rmtree(self.runtime)


def screen_pixels(conn, rect, cursor=None):
    """What the Xvfb screen, weston's output at its top left, shows in rect,
    row by row; None for each pixel under the pointer's rectangle."""
    x0, y0, x1, y1 = rect
    data = conn.screen().root.get_image(x0, y0, x1 - x0, y1 - y0, X.ZPixmap, 0xFFFFFFFF).data
    pixels = rgb_of(data, (x1 - x0) * (y1 - y0))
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
        self.child = Child([os.path.abspath(program)], cwd=self.folder.name, env=weston.client_env())

    def alive(self, name):
        self.child.fail_if_ended(name)

    def end(self):
        self.child.stop()
        self.folder.cleanup()


def check_small(weston, conn, program):
    """A picture that fits: a window of its size with the title, showing it
    upright; SIGTERM ends the program by its default action."""
    name = f"{WIDTH} x {HEIGHT}"
    expected = [colour(x, y) for y in range(HEIGHT) for x in range(WIDTH)]
    run = Run(weston, program, small_tga())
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
        status, out = run.child.ended(name)
        assert status == -signal.SIGTERM, f"{name}: status {status} after SIGTERM"
        assert out == b"", f"{name}: printed {out!r}"
    finally:
        run.end()


def check_close(weston, conn, program):
    """A click on the close button of the title bar, the compositor's close
    request as the user makes it, ends the program with status 0 and no
    output. The button is found by its glyph, the light pixels at the right
    end of the title bar; the click waits until the program has taken the
    pointer in, as it sets the pointer's image once the pointer enters its
    surfaces, after the pointer was seen outside them."""
    name = "the close button"
    run = Run(weston, program, thirds_tga(300, 200))
    try:
        pid = run.child.process.pid

        def title_bar():
            run.alive(name)
            views = weston.views()
            return TITLE in views and views.get("title bar")
        bar = wait_for("the window's title bar", title_bar, seconds=30)
        window = weston.views()[TITLE]
        width = bar[2] - bar[0]

        def glyph():
            pixels = screen_pixels(conn, bar, weston.views().get("cursor"))
            return [(k % width, k // width) for k, p in enumerate(pixels)
                    if p is not None and sum(p) > 600 and k % width >= width - 48]
        light = wait_for("the close button's glyph", glyph)
        button = (bar[0] + sum(x for x, _ in light) // len(light), bar[1] + sum(y for _, y in light) // len(light))
        # A corner of the output well away from the window.
        away = (8 if window[0] > 100 else OUTPUT_WIDTH - 8, OUTPUT_HEIGHT - 8 if window[3] < OUTPUT_HEIGHT - 100 else 40)
        # NOTE: weston's X11 backend moves its pointer by the X pointer's
        # steps, not to its place, and stops it at the output's edges; a
        # step from the far corner to the near one puts both at (0, 0), where
        # each step after keeps them together.
        for x, y in ((OUTPUT_WIDTH - 1, OUTPUT_HEIGHT - 1), (0, 0)):
            xtest.fake_input(conn, X.MotionNotify, x=x, y=y)
        for (x, y), over in ((away, False), (button, True)):
            xtest.fake_input(conn, X.MotionNotify, x=x, y=y)
            conn.sync()
            try:
                wait_for(f"the pointer {'over' if over else 'away from'} the program's window at ({x}, {y})",
                         lambda: (weston.views().get("pointer over") == pid) == over)
            except AssertionError as failure:
                raise AssertionError(f"{name}: {failure}; saw {weston.views()}, the program's pid {pid}") from None
        xtest.fake_input(conn, X.ButtonPress, 1)
        xtest.fake_input(conn, X.ButtonRelease, 1)
        conn.sync()
        status, out = run.child.ended(name)
        assert status == 0, f"{name}: status {status}, output {out!r}"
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
    work_area_only = sys.argv[2:] == ["--work-area"]
    reason = missing(("Xvfb", "weston", "weston-debug"), ("Xlib", "PIL"))
    if reason:
        print(f"SKIP the Wayland checks: {reason}")
        if work_area_only:
            return SKIP_STATUS
        print("wayland: 0 passed, 0 failed, 1 skipped")
        return 0
    server, x_display = start_xvfb(OUTPUT_WIDTH, OUTPUT_HEIGHT)
    passed = failed = 0
    weston = None
    try:
        weston = Weston(x_display)
        conn = display.Display(x_display)
        # The output's own size fits the output but not the area below the
        # panel: only a program that measures that area fits it.
        checks = [lambda: check_blocks(weston, conn, program, OUTPUT_WIDTH, OUTPUT_HEIGHT, 4, 2)]
        if not work_area_only:
            checks += [lambda: check_small(weston, conn, program),
                       lambda: check_close(weston, conn, program),
                       lambda: check_blocks(weston, conn, program, 2500, 2500, 5, 5),
                       lambda: check_blocks(weston, conn, program, 20000, 300, 10, 2),
                       lambda: check_thirds(weston, conn, program, 300, 200),
                       lambda: check_thirds(weston, conn, program, 3000, 600)]
        passed, failed = run_checks(checks)
    except AssertionError as error:
        failed += 1
        print(f"FAIL weston: {error}")
    finally:
        if weston is not None:
            weston.stop()
        server.stop()
    print(f"wayland: {passed} passed, {failed} failed, 0 skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""End to end in a real X window: the program, run under Xvfb on pictures
stored bottom up, top down and right to left, opens a window titled
"TGA Reader" of exactly the picture's size that shows the picture upright and
unmirrored, pixel for pixel; key presses and mouse motion change nothing; a
WM_DELETE_WINDOW message, as a window manager sends when the user closes the
window, ends it with status 0 and no output within a second, even behind a
thousand queued pointer motions. A picture wider than a window can be ends
the program with SDL's refusal of the window, after test.tga is written.

Usage: window_test.py TGA_READER
"""
import os
import subprocess
import sys
import tempfile
import time

from Xlib import X, XK, display, error, protocol
from Xlib.ext import xtest

from tga_files import header, printed_lines, program_command

WIDTH, HEIGHT = 37, 23
TITLE = "TGA Reader"
# Pointer motions queued ahead of the close, and how soon the program must end after it.
MOTIONS = 1000
CLOSE_SECONDS = 1.0


def colour(x, y):
    """An opaque colour unique to (x, y) of the upright picture, as (r, g, b)."""
    return (x * 6 + 10) & 0xFF, (y * 11 + 5) & 0xFF, (x * 3 + y * 7) & 0xFF


def tga(descriptor, depth):
    """The picture as a raw true-colour TGA in the order the descriptor gives."""
    bottom_up = not descriptor & 0x20
    right_to_left = descriptor & 0x10
    body = bytearray()
    for file_row in range(HEIGHT):
        y = HEIGHT - 1 - file_row if bottom_up else file_row
        for file_column in range(WIDTH):
            x = WIDTH - 1 - file_column if right_to_left else file_column
            r, g, b = colour(x, y)
            body += bytes((b, g, r)) + (b"\xff" if depth == 32 else b"")
    alpha_bits = 8 if depth == 32 else 0
    return header(2, WIDTH, HEIGHT, depth, descriptor | alpha_bits) + bytes(body)


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def find_window(conn, title):
    pending = [conn.screen().root]
    while pending:
        window = pending.pop()
        try:
            if window.get_wm_name() == title:
                return window
            pending.extend(window.query_tree().children)
        except Exception:  # a window that went away while we looked
            continue
    return None


def wait_for(what, condition, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


# NOTE: a Windows program runs under Wine, which with no window manager on
# the server (as here) waits seconds for one at each window it hides, and so
# would hide how soon the program ends. The Windows test stage has Wine draw
# its windows' frames itself instead (its X11 driver's Managed=N): the X
# window then holds the frame, of equal width at the left, the right and the
# bottom, with the title bar above the client area.
DRAWS_OWN_FRAME = bool(os.environ.get("TGA_RUNNER"))


def client_area(window):
    """Where the window's client area lies in its X window, and its size."""
    geometry = window.get_geometry()
    if not DRAWS_OWN_FRAME:
        return 0, 0, geometry.width, geometry.height
    border = (geometry.width - WIDTH) // 2
    top = geometry.height - HEIGHT - border
    return border, top, geometry.width - 2 * border, geometry.height - top - border


def shown_pixels(window):
    x, y, _, _ = client_area(window)
    image = window.get_image(x, y, WIDTH, HEIGHT, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    return [(data[i + 2], data[i + 1], data[i]) for i in range(0, WIDTH * HEIGHT * 4, 4)]


def shown(conn):
    """The program's window, its client area's size and what it shows; None
    while there is none that can be read."""
    window = find_window(conn, TITLE)
    if window is None:
        return None
    try:
        size = client_area(window)[2:]
        return window, size, shown_pixels(window) if size == (WIDTH, HEIGHT) else None
    except (error.BadDrawable, error.BadWindow, error.BadMatch):  # gone, or not mapped yet
        return None


def check_case(conn, program, name, image2):
    expected = [colour(x, y) for y in range(HEIGHT) for x in range(WIDTH)]
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "image2.tga"), "wb") as f:
            f.write(image2)
        env = dict(os.environ, DISPLAY=conn.get_display_name())
        env.pop("SDL_VIDEODRIVER", None)
        env.pop("SDL_RENDER_DRIVER", None)
        child = subprocess.Popen(program_command(program), cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            # SDL may replace its window while it sets up the renderer, so the
            # window is looked up afresh until one shows the picture.
            last = None

            def picture_shown():
                nonlocal last
                if child.poll() is not None:
                    raise AssertionError(f"{name}: ended early with {child.returncode}: {child.stdout.read()!r}")
                last = shown(conn)
                return last is not None and last[1] == (WIDTH, HEIGHT) and last[2] == expected
            try:
                wait_for("the picture", picture_shown)
            except AssertionError as failure:
                seen = "no window" if last is None else f"a {last[1][0]} x {last[1][1]} window"
                raise AssertionError(f"{name}: {failure}; saw {seen}") from None
            window = last[0]

            # Keyboard and mouse input change nothing.
            # Where the client area starts on the screen: input goes there.
            client_x, client_y, _, _ = client_area(window)
            corner = window.translate_coords(conn.screen().root, 0, 0)
            left, top = client_x - corner.x, client_y - corner.y
            for key in ("q", "Escape", "space", "Return"):
                code = conn.keysym_to_keycode(XK.string_to_keysym(key))
                xtest.fake_input(conn, X.KeyPress, code)
                xtest.fake_input(conn, X.KeyRelease, code)
            for step in range(10):
                xtest.fake_input(conn, X.MotionNotify, x=left + step * 3, y=top + step * 2)
            xtest.fake_input(conn, X.ButtonPress, 1)
            xtest.fake_input(conn, X.ButtonRelease, 1)
            conn.sync()
            time.sleep(0.5)
            assert child.poll() is None, f"{name}: input ended the program"
            assert shown_pixels(window) == expected, f"{name}: input changed the picture"

            # Close it the way a window manager does, behind a burst of motion.
            for step in range(MOTIONS):
                xtest.fake_input(conn, X.MotionNotify, x=left + 1 + step % 2, y=top + 1)
            conn.sync()
            protocols = conn.intern_atom("WM_PROTOCOLS")
            delete = conn.intern_atom("WM_DELETE_WINDOW")
            message = protocol.event.ClientMessage(window=window, client_type=protocols,
                                                   data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            window.send_event(message, event_mask=X.NoEventMask)
            conn.flush()
            closed = time.monotonic()
            out, _ = child.communicate(timeout=60)
            took = time.monotonic() - closed
            assert took <= CLOSE_SECONDS, f"{name}: ended {took:.2f} s after the close"
            assert child.returncode == 0, f"{name}: status {child.returncode}, output {out!r}"
            assert out == b"", f"{name}: printed {out!r}"
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()


def check_too_wide(conn, program):
    """A picture wider than SDL makes windows is converted, then refused."""
    width = 16385
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "image2.tga"), "wb") as f:
            f.write(header(2, width, 1, 24) + bytes(range(256)) * (width * 3 // 256) + bytes(width * 3 % 256))
        env = dict(os.environ, DISPLAY=conn.get_display_name())
        env.pop("SDL_VIDEODRIVER", None)
        env.pop("SDL_RENDER_DRIVER", None)
        done = subprocess.run(program_command(program), cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=60)
        line = b"Error in CSDL::CreateWindow : Window is too large.\n"
        assert printed_lines(done.stdout) == line, f"16385 x 1: printed {done.stdout!r}"
        assert done.returncode == 1, f"16385 x 1: status {done.returncode}"
        written = os.path.join(folder, "test.tga")
        assert os.path.exists(written) and os.path.getsize(written) > 18, "16385 x 1: no test.tga"


def main():
    program = sys.argv[1]
    server, name = start_xvfb()
    passed = failed = 0
    try:
        conn = display.Display(name)
        cases = [("bottom up, 24-bit", tga(0x00, 24)), ("top down, 32-bit", tga(0x20, 32)),
                 ("right to left, bottom up, 24-bit", tga(0x10, 24)), ("right to left, top down, 32-bit", tga(0x30, 32))]
        checks = [lambda n=n, i=i: check_case(conn, program, n, i) for n, i in cases]
        checks.append(lambda: check_too_wide(conn, program))
        for check in checks:
            try:
                check()
                passed += 1
            except AssertionError as error:
                failed += 1
                print(f"FAIL {error}")
    finally:
        server.terminate()
        server.wait()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

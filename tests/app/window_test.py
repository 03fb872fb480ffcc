#!/usr/bin/python3
"""End to end in a real X window: the program, run under Xvfb on pictures
stored bottom up, top down and right to left, opens a window titled
"TGA Reader" of exactly the picture's size that shows the picture upright and
unmirrored, pixel for pixel; key presses and mouse motion change nothing; a
WM_DELETE_WINDOW message, as a window manager sends when the user closes the
window, ends it with status 0 and no output, behind a thousand queued
pointer motions and behind more motions than SDL's queue holds; SIGTERM,
SIGINT and SIGHUP end it by their default action, even behind 50,000 queued
key press and release pairs and 50,000 motions, after test.tga is whole. A
picture larger than the 1920 x 1080 screen opens on screen, in the largest
window of its proportions that fits, and shows all of it, each pixel the
average of what it covers: blocks of colour, a 20000 x 300 panorama wider
than any texture, and rings finer than the window's pixels, which show as
smooth grey. Under openbox, which frames its windows, the window fits with
its frame. How soon the program answers is measured by make bench, not
here: every wait is on something the program does, and its time limit only
a guard against a hang.

Without Xvfb, python3-xlib or Pillow the checks are skipped (status 77);
without openbox, the framed ones.

Usage: window_test.py TGA_READER
"""
import contextlib
import os
import signal
import struct
import sys
import tempfile

try:
    from Xlib import X, XK, display, error, protocol
    from Xlib.ext import xtest
except ImportError:  # main says so and skips
    pass

from tga_files import program_command
from windows import (HEIGHT, SKIP_STATUS, TITLE, WIDTH, Child, blocks_average, blocks_picture, colour, fit_inside,
                     missing, rgb_of, rings_picture, run_checks, small_tga, start_xvfb, tga_of, thirds_tga,
                     thirds_wrong, wait_for)

SCREEN_WIDTH, SCREEN_HEIGHT = 1920, 1080
# Pointer motions queued ahead of the close.
MOTIONS = 1000
# Floods of queued input: pointer motions, more than the 65,535 events SDL's
# queue holds, ahead of a close; key press and release pairs and as many
# motions ahead of a signal.
FLOOD_MOTIONS = 150000
FLOOD_PAIRS = 50000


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


# NOTE: a Windows program runs under Wine, which with no window manager on
# the server (as here) waits seconds for one at each window it hides, and so
# would hide how soon the program ends. The Windows test stage has Wine draw
# its windows' frames itself instead (its X11 driver's Managed=N): the X
# window then holds the frame, of equal width at the left, the right and the
# bottom, with the title bar above the client area.
DRAWS_OWN_FRAME = bool(os.environ.get("TGA_RUNNER"))


# The frame Wine draws around a client area, as (border, title bar), measured
# on the first window shown; (0, 0) when the X window is the client area.
frame = None


def client_area(window, width=WIDTH, height=HEIGHT):
    """Where the client area of a window showing a width x height picture at
    its size lies in its X window, and its size; the first call measures the
    frame."""
    global frame
    geometry = window.get_geometry()
    if not DRAWS_OWN_FRAME:
        return 0, 0, geometry.width, geometry.height
    if frame is None:
        border = (geometry.width - width) // 2
        frame = border, geometry.height - height - border
    border, top = frame
    return border, top, geometry.width - 2 * border, geometry.height - top - border


def client_pixels(conn, width, height):
    """What the program's window shows, as (r, g, b) row by row, once its
    client area is width x height; None while there is no such window that
    can be read. It is looked up afresh each time: SDL may replace its window,
    and a window manager map it anew once it is moved."""
    window = find_window(conn, TITLE)
    try:
        if window is None:
            return None
        x, y, shown_width, shown_height = client_area(window, width, height)
        if (shown_width, shown_height) != (width, height):
            return None
        data = window.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data
    except (error.BadDrawable, error.BadWindow, error.BadMatch):  # gone, or not mapped yet
        return None
    return rgb_of(data, width * height)


def shown_pixels(window):
    x, y, _, _ = client_area(window)
    return rgb_of(window.get_image(x, y, WIDTH, HEIGHT, X.ZPixmap, 0xFFFFFFFF).data, WIDTH * HEIGHT)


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


def placement(conn, window):
    """The window's size and where it lies on the screen: width, height, x, y."""
    geometry = window.get_geometry()
    corner = window.translate_coords(conn.screen().root, 0, 0)
    return geometry.width, geometry.height, -corner.x, -corner.y


def pumped(conn, window, name):
    """Returns once the program has taken in every event sent to its window
    before the call: it answers a _NET_WM_PING, which it reads after them, by
    sending it back to the root window, where this connection listens."""
    root = conn.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    protocols = conn.intern_atom("WM_PROTOCOLS")
    ping = conn.intern_atom("_NET_WM_PING")
    stamp = pumped.count = getattr(pumped, "count", 0) + 1
    message = protocol.event.ClientMessage(window=window, client_type=protocols,
                                           data=(32, [ping, stamp, window.id, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    conn.flush()

    def answered():
        while conn.pending_events():
            event = conn.next_event()
            if (event.type == X.ClientMessage and event.client_type == protocols
                    and list(event.data[1][:2]) == [ping, stamp]):
                return True
        return False
    wait_for(f"{name}: the answer to a ping", answered, seconds=60)
    root.change_attributes(event_mask=X.NoEventMask)


def wait_for_picture(conn, child, name):
    """The program's window once it shows the picture upright, pixel for pixel."""
    expected = [colour(x, y) for y in range(HEIGHT) for x in range(WIDTH)]
    # SDL may replace its window while it sets up the renderer, so the
    # window is looked up afresh until one shows the picture.
    last = None

    def picture_shown():
        nonlocal last
        child.fail_if_ended(name)
        last = shown(conn)
        return last is not None and last[1] == (WIDTH, HEIGHT) and last[2] == expected
    try:
        wait_for("the picture", picture_shown)
    except AssertionError as failure:
        seen = "no window" if last is None else f"a {last[1][0]} x {last[1][1]} window"
        raise AssertionError(f"{name}: {failure}; saw {seen}") from None
    return last[0]


def request_close(conn, window):
    """Asks the window to close, as a window manager does when the user closes it."""
    protocols = conn.intern_atom("WM_PROTOCOLS")
    delete = conn.intern_atom("WM_DELETE_WINDOW")
    message = protocol.event.ClientMessage(window=window, client_type=protocols,
                                           data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    conn.flush()


def check_case(conn, program, name, image2):
    expected = [colour(x, y) for y in range(HEIGHT) for x in range(WIDTH)]
    with running(conn, program, image2) as (child, _):
        window = wait_for_picture(conn, child, name)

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
        pumped(conn, window, name)
        assert child.poll() is None, f"{name}: input ended the program"
        assert shown_pixels(window) == expected, f"{name}: input changed the picture"

        # Close it the way a window manager does, behind a burst of motion.
        for step in range(MOTIONS):
            xtest.fake_input(conn, X.MotionNotify, x=left + 1 + step % 2, y=top + 1)
        conn.sync()
        request_close(conn, window)
        status, out = child.ended(name)
        assert status == 0, f"{name}: status {status}, output {out!r}"
        assert out == b"", f"{name}: printed {out!r}"


def flood(conn, pairs, motions, x, y):
    """Queues key press and release pairs, then pointer motions over (x, y) and
    its neighbour, for the focused window, and returns once the server has
    taken them all.

    NOTE: python-xlib builds each request in Python, which takes seconds for
    a flood; the requests are packed here and written to a connection of
    their own instead: XTEST's FakeInput, 36 bytes each."""
    sender = display.Display(conn.get_display_name())
    opcode = sender.query_extension("XTEST").major_opcode
    code = sender.keysym_to_keycode(XK.string_to_keysym("a"))

    def fake_input(kind, detail, at_x=0, at_y=0):
        return struct.pack("<BBHBBHIIIIhhIHBB", opcode, 2, 9, kind, detail, 0, 0, 0, 0, 0, at_x, at_y, 0, 0, 0, 0)
    requests = (fake_input(X.KeyPress, code) + fake_input(X.KeyRelease, code)) * pairs
    requests += b"".join(fake_input(X.MotionNotify, 0, x + step % 2, y) for step in range(motions))
    sender.display.socket.sendall(requests)
    # python-xlib numbers its requests to match replies; count these in.
    sender.display.request_serial = (sender.display.request_serial + 2 * pairs + motions) % 65536
    sender.sync()
    sender.close()


def check_flood(conn, program, ending, pairs, motions):
    """Behind a flood of queued input, a close request still ends the program
    with status 0, and SIGTERM, SIGINT and SIGHUP end it by their default
    action."""
    name = f"{ending} behind {pairs} key pairs and {motions} motions"
    with running(conn, program, small_tga(0x20, 32)) as (child, folder):
        window = wait_for_picture(conn, child, name)
        client_x, client_y, _, _ = client_area(window)
        corner = window.translate_coords(conn.screen().root, 0, 0)
        # NOTE: the program is stopped while the flood is queued, so that
        # all of it waits for its next pump, ahead of the close.
        stop = not DRAWS_OWN_FRAME
        if stop:
            child.send_signal(signal.SIGSTOP)
        flood(conn, pairs, motions, client_x - corner.x + 1, client_y - corner.y + 1)
        if ending == "close":
            request_close(conn, window)
            conn.sync()
        else:
            child.send_signal(getattr(signal, ending))
        if stop:
            child.send_signal(signal.SIGCONT)
        status, out = child.ended(name)
        wanted = 0 if ending == "close" else -getattr(signal, ending)
        assert status == wanted, f"{name}: status {status}, output {out!r}"
        assert out == b"", f"{name}: printed {out!r}"
        with open(os.path.join(folder, "test.tga"), "rb") as f:
            assert f.read(18)[12:16] == bytes((WIDTH, 0, HEIGHT, 0)), f"{name}: test.tga is not whole"


def check_larger_than_screen(conn, program, name, picture, check_shown, image2=None, size=None):
    """A picture larger than the screen opens, frame and all, on screen, in the
    largest window of its proportions that fits, and shows all of it:
    check_shown(pixels, width, height) says what is wrong with what the
    client area shows, or None. The picture is a Pillow image, or the file
    image2 of that size."""
    width, height = picture.size if picture is not None else size
    with running(conn, program, image2 or tga_of(picture)) as (child, _):
        # NOTE: Wine takes the screen's size from the X server its desktop
        # process met first, which need not be this one; there the window
        # is checked for its proportions alone, not for being the largest.
        largest = fit_inside(width, height, SCREEN_WIDTH, SCREEN_HEIGHT)

        def fits(size):
            if DRAWS_OWN_FRAME:
                return abs(size[0] * height - size[1] * width) < max(width, height) and size[0] < width
            return size == largest

        last = None

        def fitted():
            """The window, once it is of that size and wholly on screen."""
            nonlocal last
            child.fail_if_ended(name)
            window = find_window(conn, TITLE)
            try:
                if window is None or not fits(client_area(window)[2:]):
                    return None
                window_width, window_height, x, y = placement(conn, window)
            except (error.BadDrawable, error.BadWindow):
                return None
            last = f"a {window_width} x {window_height} window at ({x}, {y})"
            on_screen = x >= 0 and x + window_width <= SCREEN_WIDTH and y >= 0 and y + window_height <= SCREEN_HEIGHT
            return on_screen and window
        wanted = "a window of the picture's proportions" if DRAWS_OWN_FRAME else f"a {largest[0]} x {largest[1]} window"
        try:
            window = wait_for(f"{wanted} wholly on screen", fitted, seconds=30)
        except AssertionError as failure:
            raise AssertionError(f"{name}: {failure}; saw {last or 'none'}") from None
        client_x, client_y, shown_width, shown_height = client_area(window)
        wrong = None

        def right():
            nonlocal wrong
            data = window.get_image(client_x, client_y, shown_width, shown_height, X.ZPixmap, 0xFFFFFFFF).data
            wrong = check_shown(rgb_of(data, shown_width * shown_height), shown_width, shown_height)
            return wrong is None
        try:
            wait_for("the whole picture", right)
        except AssertionError:
            raise AssertionError(f"{name}: shown in {shown_width} x {shown_height}: {wrong}") from None


def check_thirds(conn, program):
    """The window shows the stored colours, alpha weighing nothing, both pixel
    for pixel and averaged down: the same thirds at 300 x 200 and at 3000 x
    600."""
    with running(conn, program, thirds_tga(300, 200)) as (child, _):
        wrong = "no window"

        def right():
            nonlocal wrong
            child.fail_if_ended("thirds")
            pixels = client_pixels(conn, 300, 200)
            wrong = "no 300 x 200 window" if pixels is None else thirds_wrong(pixels, 300, 200)
            return wrong is None
        try:
            wait_for("the thirds", right)
        except AssertionError:
            raise AssertionError(f"300 x 200 thirds: {wrong}") from None
    check_larger_than_screen(conn, program, "3000 x 600 thirds", None, thirds_wrong, thirds_tga(3000, 600), (3000, 600))


def check_blocks_larger_than_screen(conn, program, width, height, columns, rows):
    """Blocks of colour: every shown pixel within one level of the average of
    what it covers."""
    picture, block_colour = blocks_picture(width, height, columns, rows)
    expected = {}

    def check(pixels, shown_width, shown_height):
        if (shown_width, shown_height) not in expected:
            expected[(shown_width, shown_height)] = blocks_average(width, height, columns, rows, block_colour,
                                                                   shown_width, shown_height)
        for at, (got, want) in enumerate(zip(pixels, expected[(shown_width, shown_height)])):
            if any(abs(g - w) > 1 for g, w in zip(got, want)):
                return f"({at % shown_width}, {at // shown_width}) shows {got}, not {tuple(round(w, 1) for w in want)}"
        return None
    check_larger_than_screen(conn, program, f"{width} x {height} blocks", picture, check)


def check_rings_larger_than_screen(conn, program, factor):
    """Rings finer than the window's pixels show as the smooth grey they
    average to, not as the false rings a sampling reduction shows at full
    contrast: a square picture factor times the screen's height, shown in a
    window of the screen's height, is within one level of Pillow's reduction
    by that factor, the mean of each factor x factor square."""
    side = factor * SCREEN_HEIGHT
    picture = rings_picture(side)

    def check(pixels, shown_width, shown_height):
        if (shown_width, shown_height) != (SCREEN_HEIGHT, SCREEN_HEIGHT):
            return None  # under Wine, a window of the proportions alone
        reduced = picture.reduce(factor).getdata()
        worst = max(abs(got[k] - want[k]) for got, want in zip(pixels, reduced) for k in range(3))
        return None if worst <= 1 else f"a pixel {worst} levels from the mean of what it covers"
    check_larger_than_screen(conn, program, f"{side} x {side} rings", picture, check)


# A theme for openbox whose frame differs on every side that matters: a
# 1-pixel border, a title bar above and 6 pixels more below than at the sides.
OPENBOX_THEME = "border.width: 1\nwindow.client.padding.width: 0\nwindow.client.padding.height: 6\n"
OPENBOX_CONFIG = ('<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc">'
                  "<theme><name>TgaFrame</name></theme></openbox_config>\n")


@contextlib.contextmanager
def framing_desktop():
    """A second X server of the screen's size with openbox drawing frames of
    OPENBOX_THEME, as a connection."""
    server, name = start_xvfb(SCREEN_WIDTH, SCREEN_HEIGHT)
    with tempfile.TemporaryDirectory() as data:
        os.makedirs(os.path.join(data, "themes/TgaFrame/openbox-3"))
        with open(os.path.join(data, "themes/TgaFrame/openbox-3/themerc"), "w") as f:
            f.write(OPENBOX_THEME)
        with open(os.path.join(data, "rc.xml"), "w") as f:
            f.write(OPENBOX_CONFIG)
        env = dict(os.environ, DISPLAY=name, XDG_DATA_HOME=data)
        manager = Child(["openbox", "--config-file", os.path.join(data, "rc.xml")], env=env)
        try:
            conn = display.Display(name)
            check = conn.intern_atom("_NET_SUPPORTING_WM_CHECK")
            wait_for("openbox", lambda: conn.screen().root.get_full_property(check, X.AnyPropertyType))
            yield conn
        finally:
            manager.stop()
            server.stop()


def check_frames(conn, program, width, height):
    """Under a window manager that draws frames, a picture fits only when its
    window, frame and all, fits the screen: one that does keeps its size,
    pixel for pixel; one that does not, the screen's own size among them, gets
    the largest window of its proportions whose frame is wholly on screen."""
    name = f"{width} x {height} under openbox"
    extents = conn.intern_atom("_NET_FRAME_EXTENTS")
    with running(conn, program, thirds_tga(width, height)) as (child, _):
        last = None

        def framed():
            nonlocal last
            child.fail_if_ended(name)
            window = find_window(conn, TITLE)
            try:
                frame = window.get_full_property(extents, X.AnyPropertyType) if window is not None else None
                if frame is None:
                    return None
                left, right, top, bottom = frame.value
                window_width, window_height, x, y = placement(conn, window)
            except (error.BadDrawable, error.BadWindow, error.BadMatch):
                return None
            fits = width + left + right <= SCREEN_WIDTH and height + top + bottom <= SCREEN_HEIGHT
            wanted = (width, height) if fits else fit_inside(width, height, SCREEN_WIDTH - left - right,
                                                              SCREEN_HEIGHT - top - bottom)
            last = (f"a {window_width} x {window_height} window at ({x}, {y}) in a frame of {left}, {right}, "
                    f"{top}, {bottom}, not {wanted[0]} x {wanted[1]}")
            on_screen = (x - left >= 0 and x + window_width + right <= SCREEN_WIDTH and y - top >= 0
                         and y + window_height + bottom <= SCREEN_HEIGHT)
            return (window_width, window_height) == wanted and (on_screen or fits) and window
        try:
            window = wait_for("the framed window wholly on screen", framed, seconds=30)
        except AssertionError as failure:
            raise AssertionError(f"{name}: {failure}; saw {last or 'none'}") from None
        geometry = window.get_geometry()
        wrong = None

        def right():
            nonlocal wrong
            pixels = client_pixels(conn, geometry.width, geometry.height)
            wrong = thirds_wrong(pixels, geometry.width, geometry.height) if pixels is not None else "no such window"
            return wrong is None
        try:
            wait_for("the thirds", right)
        except AssertionError:
            raise AssertionError(f"{name}: {wrong}") from None


@contextlib.contextmanager
def running(conn, program, image2):
    """The program, started on the test's X server in a fresh folder that holds
    image2, as (child, folder); ended if it is still running when the block
    is left."""
    env = dict(os.environ, DISPLAY=conn.get_display_name())
    env.pop("SDL_VIDEODRIVER", None)
    env.pop("SDL_RENDER_DRIVER", None)
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "image2.tga"), "wb") as f:
            f.write(image2)
        child = Child(program_command(program), cwd=folder, env=env)
        try:
            yield child, folder
        finally:
            child.stop()


def main():
    program = sys.argv[1]
    reason = missing(("Xvfb",), ("Xlib", "PIL"))
    if reason:
        print(f"SKIP the window checks: {reason}")
        return SKIP_STATUS
    server, name = start_xvfb(SCREEN_WIDTH, SCREEN_HEIGHT)
    passed = failed = skipped = 0
    try:
        conn = display.Display(name)
        cases = [("bottom up, 24-bit", small_tga(0x00, 24)), ("top down, 32-bit", small_tga(0x20, 32)),
                 ("right to left, bottom up, 24-bit", small_tga(0x10, 24)),
                 ("right to left, top down, 32-bit", small_tga(0x30, 32))]
        checks = [lambda n=n, i=i: check_case(conn, program, n, i) for n, i in cases]
        # Larger than the screen: blocks, a panorama beyond the renderer's
        # largest texture, and rings finer than the window's pixels.
        checks += [lambda: check_thirds(conn, program),
                   lambda: check_blocks_larger_than_screen(conn, program, 2500, 1500, 5, 3),
                   lambda: check_blocks_larger_than_screen(conn, program, 20000, 300, 10, 2),
                   lambda: check_rings_larger_than_screen(conn, program, 4)]
        # More input than SDL's queue holds, ahead of a close; the stop
        # signals, which a Windows program never receives, behind the
        # biggest flood.
        checks.append(lambda: check_flood(conn, program, "close", 0, FLOOD_MOTIONS))
        if not DRAWS_OWN_FRAME:
            checks += [lambda e=e: check_flood(conn, program, e, FLOOD_PAIRS, FLOOD_PAIRS)
                       for e in ("SIGTERM", "SIGINT", "SIGHUP")]
        passed, failed = run_checks(checks)
        # NOTE: Wine's windows here draw their own frames and take no window
        # manager's, so only the native program meets openbox's.
        if not DRAWS_OWN_FRAME:
            reason = missing(("openbox",))
            if reason:
                print(f"SKIP the framed checks: {reason}")
                skipped += 1
            else:
                # The screen's own size, a picture larger both ways, one
                # wider only, and one that fits with its frame.
                with framing_desktop() as framing:
                    framed = run_checks([lambda s=s: check_frames(framing, program, *s)
                                         for s in ((SCREEN_WIDTH, SCREEN_HEIGHT), (2500, 1500), (2048, 256),
                                                   (500, 300))])
                passed, failed = passed + framed[0], failed + framed[1]
    finally:
        server.stop()
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""What the window tests share, on X11 (window_test.py) and on Wayland
(wayland_test.py): the tools they need, the processes they start, the X
server, and the pictures they show with what each must look like.

Every process a test starts gets standard input as an empty pipe and its
standard output and error as pipes this test drains, and SIGINT, SIGTERM
and SIGHUP at their default actions and unblocked, however the test itself
was started (under nohup, or as a script's background job, they may arrive
ignored or blocked): tga_files sees to the signals when it is imported."""
import fractions
import importlib
import os
import shutil
import subprocess
import threading
import time

from tga_files import header, run_child

# The status a check program ends with when it cannot run here, which CTest
# counts as a skip.
SKIP_STATUS = 77

# The picture the small-window checks show.
WIDTH, HEIGHT = 37, 23
TITLE = "TGA Reader"



def missing(commands=(), modules=()):
    """Why the checks cannot run here: the first of commands not on the PATH
    or of Python modules that cannot be imported; None when all are there."""
    for command in commands:
        if shutil.which(command) is None:
            return f"{command} is not installed (make deps-test installs it)"
    for module in modules:
        try:
            importlib.import_module(module)
        except ImportError:
            return f"the Python module {module} is not installed (make deps-test installs it)"
    return None


def _drain(stream, into):
    for chunk in iter(lambda: stream.read1(65536), b""):
        into += chunk
    stream.close()


class Child:
    """A process this test started, in its own folder and environment; what it
    writes on standard output (unless stdout is given) and standard error is
    gathered as it comes."""

    def __init__(self, command, stdout=subprocess.PIPE, **options):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=stdout, stderr=subprocess.PIPE,
                                        **options)
        self.process.stdin.close()
        self.out, self.errors = bytearray(), bytearray()
        streams = [(self.process.stderr, self.errors)]
        if stdout == subprocess.PIPE:
            streams.append((self.process.stdout, self.out))
        self.readers = [threading.Thread(target=_drain, args=s, daemon=True) for s in streams]
        for reader in self.readers:
            reader.start()

    def poll(self):
        return self.process.poll()

    def send_signal(self, number):
        """Sends the signal while the process runs, which this test alone reaps."""
        self.process.send_signal(number)

    def ended(self, name, seconds=60):
        """Its exit status (minus the signal's number when one ended it) and what
        it printed, once it has ended; a process still running after seconds, a
        guard against a hang, fails the check named name."""
        try:
            self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{name}: still running {seconds} s later") from None
        for reader in self.readers:
            reader.join()
        return self.process.returncode, bytes(self.out)

    def fail_if_ended(self, name):
        """Fails the check named name at once when the process has ended."""
        if self.process.poll() is not None:
            status, out = self.ended(name)
            raise AssertionError(f"{name}: ended early with {status}: {out!r}")

    def stop(self):
        """Ends it with SIGTERM, or SIGKILL if it is still running a while later."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for reader in self.readers:
            reader.join()


def run_tool(command, env, seconds=5):
    """What a short-lived tool prints on standard output, as text; None when it
    does not end within seconds."""
    try:
        return run_child(command, timeout=seconds, env=env).stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return None


def start_xvfb(width, height):
    """An Xvfb server of one width x height screen, as (Child, display name)."""
    read_end, write_end = os.pipe()
    server = Child(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
                   pass_fds=(write_end,))
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise RuntimeError(f"Xvfb did not start: {bytes(server.errors)!r}")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def rgb_of(data, count):
    """The first count pixels of an X image's 32-bit data (ZPixmap: blue,
    green, red and a spare byte each), as (r, g, b)."""
    return [(data[i + 2], data[i + 1], data[i]) for i in range(0, count * 4, 4)]


def colour(x, y):
    """An opaque colour unique to (x, y) of the upright small picture, as (r, g, b)."""
    return (x * 6 + 10) & 0xFF, (y * 11 + 5) & 0xFF, (x * 3 + y * 7) & 0xFF


def small_tga(descriptor=0x00, depth=24):
    """The small picture as a raw true-colour TGA in the order the descriptor gives."""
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


def fit_inside(width, height, space_width, space_height):
    """The largest size of a picture's proportions that a space holds: scaled
    by the smaller of the space's ratios to the picture's sides, the side of
    that ratio fills its space and the other is rounded to the nearest whole
    pixel, a half up, but never under 1 nor past its space."""
    across, down = fractions.Fraction(space_width, width), fractions.Fraction(space_height, height)
    scale = min(across, down)

    def rounded(side, space):
        return max(1, min(space, int(side * scale + fractions.Fraction(1, 2))))
    if across <= down:
        return space_width, rounded(height, space_height)
    return rounded(width, space_width), space_height


# The rule by hand, so that a fault in the model shows here and not as a
# program fault: each side's case, exact halves, the sides' least and the
# screens' sizes the tests use.
for _case, _fitted in (((2500, 1500, 1920, 1080), (1800, 1080)), ((4000, 1000, 1920, 1080), (1920, 480)),
                       ((2000, 1900, 1920, 1080), (1137, 1080)), ((2048, 256, 1918, 1048), (1918, 240)),
                       ((1003, 1000, 500, 500), (500, 499)), ((1080, 1920, 1000, 1000), (563, 1000)),
                       ((100000, 1, 1920, 1080), (1920, 1)), ((20000, 300, 1280, 741), (1280, 19))):
    assert fit_inside(*_case) == _fitted, f"fit_inside{_case} is {fit_inside(*_case)}, not {_fitted}"


def run_checks(checks):
    """Runs each check, printing the failure of each that fails; returns how
    many passed and how many failed."""
    passed = failed = 0
    for check in checks:
        try:
            check()
            passed += 1
        except AssertionError as error:
            failed += 1
            print(f"FAIL {error}")
    return passed, failed


def wait_for(what, condition, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def blocks_picture(width, height, columns, rows):
    """A picture of columns x rows blocks of one colour each, and the colour
    of block (column, row), as (r, g, b)."""
    from PIL import Image, ImageDraw  # only the window tests need Pillow

    def block_colour(column, row):
        return (40 + column * 50) % 256, (30 + row * 90) % 256, (200 - column * 30) % 256
    picture = Image.new("RGB", (width, height))
    draw = ImageDraw.Draw(picture)
    for row in range(rows):
        for column in range(columns):
            draw.rectangle((column * width // columns, row * height // rows,
                            (column + 1) * width // columns - 1, (row + 1) * height // rows - 1),
                           fill=block_colour(column, row))
    return picture, block_colour


def blocks_average(width, height, columns, rows, block_colour, shown_width, shown_height):
    """What each pixel of a shown_width x shown_height window must show of such
    a picture: the average of what it covers, each block weighted by the area
    of it inside the pixel, worked out from the blocks alone."""
    def overlaps(side, parts, shown_side, k):
        lo, hi = k * side / shown_side, (k + 1) * side / shown_side
        return [max(0.0, min(hi, (p + 1) * side // parts) - max(lo, p * side // parts)) for p in range(parts)]
    across = [overlaps(width, columns, shown_width, x) for x in range(shown_width)]
    down = [overlaps(height, rows, shown_height, y) for y in range(shown_height)]
    colours = {(c, r): block_colour(c, r) for r in range(rows) for c in range(columns)}
    expected = []
    for y in range(shown_height):
        for x in range(shown_width):
            mixed = [0.0, 0.0, 0.0]
            for (column, row), values in colours.items():
                weight = across[x][column] * down[y][row]
                if weight:
                    for k in range(3):
                        mixed[k] += weight * values[k]
            area = sum(across[x]) * sum(down[y])
            expected.append(tuple(v / area for v in mixed))
    return expected


def rings_picture(side):
    """Concentric rings one pixel wide, white on black: detail finer than the
    pixels of any smaller window."""
    from PIL import Image, ImageDraw  # only the window tests need Pillow

    picture = Image.new("RGB", (side, side))
    draw = ImageDraw.Draw(picture)
    for radius in range(1, side // 2, 2):
        draw.ellipse((side // 2 - radius, side // 2 - radius, side // 2 + radius, side // 2 + radius),
                     outline=(255, 255, 255), width=1)
    return picture


def tga_of(picture):
    """A PIL picture as a raw 24-bit bottom-up TGA."""
    from PIL import Image, ImageDraw  # only the window tests need Pillow

    flipped = picture.transpose(Image.Transpose.FLIP_TOP_BOTTOM)
    return header(2, picture.width, picture.height, 24) + flipped.tobytes("raw", "BGR")


def thirds_tga(width, height):
    """A 32-bit top-down picture in vertical thirds: transparent red,
    half-transparent green and opaque blue."""
    thirds = (bytes((0, 0, 255, 0)), bytes((0, 255, 0, 128)), bytes((255, 0, 0, 255)))
    row = b"".join(thirds[min(2, x * 3 // width)] for x in range(width))
    return header(2, width, height, 32, 0x28) + row * height


def thirds_wrong(pixels, shown_width, shown_height):
    """What is wrong with a window that should show the thirds as stored, red,
    green and blue, whatever their alpha; None when nothing is. The columns
    beside each border, which average two thirds, are not looked at, nor a
    pixel that is None (under the pointer)."""
    stored = ((255, 0, 0), (0, 255, 0), (0, 0, 255))
    for x in range(shown_width):
        third = x * 3 // shown_width
        if (x + 1) * 3 // shown_width != third or (x - 1) * 3 // shown_width != third:
            continue
        for y in range(0, shown_height, max(1, shown_height // 50)):
            got = pixels[y * shown_width + x]
            if got is not None and got != stored[third]:
                return f"({x}, {y}) shows {got}, not {stored[third]}"
    return None

"""TGA files built byte by byte for the Python tests, independently of the
program: the one header writer and colour-order helper they share; and how
they start the program and read what it prints; the X server and the
pictures the window tests show."""
import os
import shlex
import signal
import struct
import subprocess
import threading
import time

# The signals a test sends or that end a run: at their default actions and
# unblocked in every child, whatever the tests were started with (nohup, a
# background job).
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def default_stop_signals():
    """Puts the stop signals at their defaults, unblocked: run in a child
    before it starts (preexec_fn)."""
    for number in STOP_SIGNALS:
        signal.signal(number, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, STOP_SIGNALS)


def run_child(command, timeout=None, **options):
    """Runs command to its end as every child of the tests runs: standard
    input an empty pipe, standard error a pipe read to its end (in the
    result's stderr), the stop signals at their defaults. Standard output is
    captured unless options say where it goes."""
    options.setdefault("stdout", subprocess.PIPE)
    return subprocess.run(command, input=b"", stderr=subprocess.PIPE, preexec_fn=default_stop_signals,
                          timeout=timeout, **options)


def start_child(command, **options):
    """Starts command as run_child does, for a process that goes on: its
    standard input is closed at once and its standard error read to its end
    on a thread of its own, into the process's errors (a list of bytes)."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                               preexec_fn=default_stop_signals, **options)
    process.stdin.close()
    process.errors = []
    threading.Thread(target=lambda: process.errors.extend(iter(lambda: process.stderr.read(4096), b"")),
                     daemon=True).start()
    return process


def program_command(program):
    """The command that runs the program: through the runner TGA_RUNNER names
    (wine, for the Windows build), when it is set."""
    return shlex.split(os.environ.get("TGA_RUNNER", "")) + [os.path.abspath(program)]


def text_mode_lines(out):
    """Lines a Windows program wrote in text mode, with each CR LF read as a
    newline; a newline without its carriage return stays visible."""
    return out.replace(b"\r\n", b"\x00").replace(b"\n", b"<newline without carriage return>\n").replace(b"\x00", b"\n")


def printed_lines(out):
    """What the program printed, read as text when it is a Windows program."""
    return text_mode_lines(out) if os.environ.get("TGA_RUNNER") else out


def header(image_type, width, height, depth, descriptor=0, id_length=0, map_type=0, map_first=0, map_length=0,
           map_entry_bits=0):
    """The 18 header bytes of a TGA file; the origin fields are 0."""
    return struct.pack("<BBBHHBHHHHBB", id_length, map_type, image_type, map_first, map_length, map_entry_bits,
                       0, 0, width, height, depth, descriptor)


def bgra_to_rgba(data):
    """Colour bytes in a CColor's memory order (blue, green, red, alpha) as RGBA."""
    out = bytearray(len(data))
    out[0::4] = data[2::4]
    out[1::4] = data[1::4]
    out[2::4] = data[0::4]
    out[3::4] = data[3::4]
    return bytes(out)


def start_xvfb(width, height):
    """An Xvfb server of one width x height screen, as (process, display name)."""
    read_end, write_end = os.pipe()
    server = start_child(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
                          "-nolisten", "tcp"],
                         pass_fds=(write_end,), stdout=subprocess.PIPE)
    # Xvfb says nothing on standard output; the pipe is there so that no
    # device of the system's is its output.
    threading.Thread(target=server.stdout.read, daemon=True).start()
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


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


def fit_inside(width, height, space_width, space_height):
    """The largest size of a picture's proportions within a space, the side
    that follows rounded to the nearest, as the program fits its window."""
    if width * space_height >= height * space_width:
        return space_width, min(space_height, max(1, (height * space_width + width // 2) // width))
    return min(space_width, max(1, (width * space_height + height // 2) // height)), space_height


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

"""TGA files built byte by byte for the Python tests, independently of the
program: the one header writer and colour-order helper they share; and how
they start the program and read what it prints. What only the window tests
share is in windows.py."""
import os
import shlex
import signal
import struct
import subprocess

# The signals a test sends or that end a run: at their default actions and
# unblocked in every child, whatever the tests were started with (nohup, a
# background job).
STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def _ignore(*_):
    pass


def _stop_signals_at_their_defaults():
    """A signal this process ignores stays ignored in the processes it starts,
    and a blocked one blocked; a signal it handles is at its default there.
    So the ignored ones are handled here by doing nothing, which keeps this
    process as it was started, and all are unblocked: done once, on import,
    before any thread starts, so that every thread and child takes it."""
    for number in STOP_SIGNALS:
        if signal.getsignal(number) == signal.SIG_IGN:
            signal.signal(number, _ignore)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, set(STOP_SIGNALS))


_stop_signals_at_their_defaults()


def run_child(command, timeout=None, **options):
    """Runs command to its end as every child of the tests runs: standard
    input an empty pipe, standard error a pipe read to its end (in the
    result's stderr), the stop signals at their defaults. Standard output is
    captured unless options say where it goes."""
    options.setdefault("stdout", subprocess.PIPE)
    return subprocess.run(command, input=b"", stderr=subprocess.PIPE, timeout=timeout, **options)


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

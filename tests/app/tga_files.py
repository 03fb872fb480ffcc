"""TGA files built byte by byte for the Python tests, independently of the
program: the one header writer and colour-order helper they share."""
import struct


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

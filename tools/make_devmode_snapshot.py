#!/usr/bin/env python3
"""Prints the DEVMODEW snapshot that the job print ticket carries, as base64.

The public part holds the XPS Document Writer's A4 settings; the private part
is a stand-in for the driver's own data: its name again, then its feature
settings as zero-terminated ASCII keyword/value pairs. Regenerate the literal
in src/xps/fixed_parts.cpp from this output when the settings change.
"""
import base64
import struct

DRIVER_NAME = "Microsoft XPS Document Writer"
PUBLIC_SIZE = 220
PRIVATE_SIZE = 856

DM_FIELDS = 0x0000FF03  # orientation, paper size, copies .. collate

FEATURES = [
    ("InputBin", "FORMSOURCE"),
    ("RESDLL", "UniresDLL"),
    ("Interleaving", "OFF"),
    ("ImageType", "JPEGMed"),
    ("Orientation", "PORTRAIT"),
    ("Collate", "OFF"),
    ("Resolution", "Option1"),
    ("PaperSize", "LETTER"),
    ("ColorMode", "24bpp"),
]


def wide_name(text):
    """UTF-16LE, zero-filled to 32 characters, as DEVMODEW's name fields."""
    data = text.encode("utf-16-le")
    assert len(data) < 64
    return data.ljust(64, b"\0")


def public_part():
    data = wide_name(DRIVER_NAME)
    data += struct.pack("<HHHHI", 0x0401, 0x0600, PUBLIC_SIZE, PRIVATE_SIZE, DM_FIELDS)
    # printer variant of the union: orientation, paper size, length, width,
    # scale, copies, default source, print quality
    data += struct.pack("<8h", 1, 9, 2970, 2100, 100, 1, 15, 600)
    # colour, duplex, Y resolution, TrueType option, collate
    data += struct.pack("<5h", 2, 1, 600, 2, 0)
    data += wide_name("A4")
    data += struct.pack("<H", 0)  # dmLogPixels
    # bits per pel, pels width, pels height, nup, display frequency
    data += struct.pack("<5I", 0, 0, 0, 1, 0)
    # ICM method, ICM intent, media type, dither type
    data += struct.pack("<4I", 1, 2, 1, 0xFFFFFFFF)
    # reserved 1 and 2, panning width and height
    data += struct.pack("<4I", 0, 0, 0, 0)
    assert len(data) == PUBLIC_SIZE
    return data


def private_part():
    data = wide_name(DRIVER_NAME)
    for key, value in FEATURES:
        data += key.encode("ascii") + b"\0" + value.encode("ascii") + b"\0"
    assert len(data) <= PRIVATE_SIZE
    return data.ljust(PRIVATE_SIZE, b"\0")


def main():
    snapshot = public_part() + private_part()
    print(base64.b64encode(snapshot).decode("ascii"))


if __name__ == "__main__":
    main()

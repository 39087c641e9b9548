#!/usr/bin/env python3
"""Checks pixels of a screenshot that an area wrote.

Usage: pngpixels.py <out dir> <pixels.txt>

pixels.txt: the first line names the PNG (in the out dir); every further line that is not empty
or a comment (#) is "x y red green blue what", each colour channel a value or a range "lo-hi",
x and y counted from the top-left corner. x and y may be ranges too: the line then checks the
region and holds when some pixel in it has the colour, or, after a leading "no", when none has. A
further line holding only a file name ending in ".png" names the screenshot that the lines after it
check. Every failing line is printed; the exit code is 1 when any failed.
"""

import os
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise ValueError("expected 8-bit RGB or RGBA, got depth %d colour type %d" % (depth, colour))
            channels = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for r in range(height):
        start = r * (stride + 1)
        kind = raw[start]
        cur = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = cur[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                cur[i] = (cur[i] + a) & 255
            elif kind == 2:
                cur[i] = (cur[i] + b) & 255
            elif kind == 3:
                cur[i] = (cur[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                cur[i] = (cur[i] + (a if pa <= pb and pa <= pc else (b if pb <= pc else c))) & 255
        rows.append(cur)
        prev = cur
    return width, height, channels, rows


def pixel_at(rows, channels, x, y):
    return tuple(rows[y][x * channels:x * channels + 3])


def channel_range(text):
    low, _, high = text.partition("-")
    return int(low), int(high or low)


def main():
    out_dir, spec = sys.argv[1], sys.argv[2]
    lines = [line.split("#")[0].strip() for line in open(spec)]
    lines = [line for line in lines if line]
    width, height, channels, rows = read_png(os.path.join(out_dir, lines[0]))
    failed = 0
    for line in lines[1:]:
        if line.endswith(".png") and len(line.split()) == 1:
            width, height, channels, rows = read_png(os.path.join(out_dir, line))
            continue
        absent = line.split(None, 1)[0] == "no"
        fields = line.split(None, 6 if absent else 5)[1 if absent else 0:]
        (x_low, x_high), (y_low, y_high) = channel_range(fields[0]), channel_range(fields[1])
        what = fields[5] if len(fields) > 5 else ""
        colour = " ".join(fields[2:5])
        if not (0 <= x_low <= x_high < width and 0 <= y_low <= y_high < height):
            print("%s,%s (%s) lies outside the %dx%d screenshot" % (fields[0], fields[1], what, width, height))
            failed += 1
            continue
        ranges = [channel_range(text) for text in fields[2:5]]
        matching = [(x, y) for y in range(y_low, y_high + 1) for x in range(x_low, x_high + 1)
                    if all(low <= value <= high for value, (low, high) in zip(pixel_at(rows, channels, x, y), ranges))]
        if absent and matching:
            x, y = matching[0]
            print("pixel %d,%d of %s,%s (%s) is %r, expected none of %s" % (x, y, fields[0], fields[1], what,
                                                                             pixel_at(rows, channels, x, y), colour))
            failed += 1
        elif not absent and not matching:
            if x_low == x_high and y_low == y_high:
                print("pixel %d,%d (%s) is %r, expected %s" % (x_low, y_low, what,
                                                               pixel_at(rows, channels, x_low, y_low), colour))
            else:
                print("no pixel of %s,%s (%s) is %s" % (fields[0], fields[1], what, colour))
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

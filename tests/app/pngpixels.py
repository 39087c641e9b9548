#!/usr/bin/env python3
"""Checks pixels of a screenshot that an area wrote.

Usage: pngpixels.py <out dir> <pixels.txt>

pixels.txt: the first line names the PNG (in the out dir); every further line that is not empty
or a comment (#) is "x y red green blue what", each colour channel a value or a range "lo-hi",
x and y counted from the top-left corner. A further line holding only a file name ending in
".png" names the screenshot that the lines after it check. Every failing line is printed; the
exit code is 1 when any failed.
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
        fields = line.split(None, 5)
        x, y = int(fields[0]), int(fields[1])
        what = fields[5] if len(fields) > 5 else ""
        if not (0 <= x < width and 0 <= y < height):
            print("pixel %d,%d (%s) lies outside the %dx%d screenshot" % (x, y, what, width, height))
            failed += 1
            continue
        pixel = tuple(rows[y][x * channels:x * channels + 3])
        ranges = [channel_range(text) for text in fields[2:5]]
        if not all(low <= value <= high for value, (low, high) in zip(pixel, ranges)):
            print("pixel %d,%d (%s) is %r, expected %s" % (x, y, what, pixel, " ".join(fields[2:5])))
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Draws the glyph sheet of the bitmap font fixture (codes 32 to 127, one 16 x 16 cell each,
16 cells a row) from DejaVu Sans (Debian package fonts-dejavu-core) with ImageMagick's convert.
Run it in this folder; it writes dejavu-sans-12.png."""
import subprocess

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
CELL = 16
PER_ROW = 16
FIRST, LAST = 32, 127
MARGIN = 2  # glyphs with a negative left bearing (j) stay inside their own cell


def escaped(c):
    # convert reads "%" as a format escape, "\" as a text escape and a leading "@" as a file name.
    if c == "%":
        return "%%"
    if c in "\\@":
        return "\\" + c
    return c


rows = (LAST - FIRST + PER_ROW) // PER_ROW
args = ["convert", "-size", f"{CELL * PER_ROW}x{CELL * rows}", "xc:none",
        "-font", FONT, "-pointsize", "12", "-fill", "white", "-gravity", "NorthWest"]
for code in range(FIRST + 1, LAST):  # the space and code 127 stay empty
    index = code - FIRST
    x, y = (index % PER_ROW) * CELL + MARGIN, (index // PER_ROW) * CELL
    args += ["-annotate", f"+{x}+{y}", escaped(chr(code))]
args += ["-define", "png:color-type=6", "PNG32:dejavu-sans-12.png"]
subprocess.run(args, check=True)

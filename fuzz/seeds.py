#!/usr/bin/env python3
"""Writes generated seed inputs of one fuzz target into a folder, for the targets whose inputs
are binary or stand for several files (those are joined with the part separator of
fuzz/fuzzsupport.h), and for the HTML targets' pages that repeat a length many times. Protobuf
messages are encoded with the test world's writer helpers.

Usage: seeds.py TARGET DIR   (run from the repository root)"""

import json
import lzma
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

from gameworld import assetgen, datagen  # noqa: E402
from gameworld.assetgen import nested, number, text  # noqa: E402

PART = b"\n#PART#\n"


def joined(*parts):
    return PART.join(parts)


# ---- appearances: option byte (1 legacy assets, 2 proficiency), catalogue, appearances, static data

def static_data():
    def creature(race, name, outfit):
        return number(1, race) + text(2, name) + nested(3, outfit) + number(4, 1)

    colours = number(1, 78) + number(2, 69) + number(3, 58) + number(4, 76)
    person = number(1, 128) + nested(2, colours) + number(3, 3)
    item = number(4, 100)
    return nested(1, creature(1, "Rat", number(1, 21))) + nested(1, creature(2, "Person", person)) \
        + nested(4, creature(3, "Chest", item)) + nested(3, number(1, 7) + text(2, "House"))


def appearances():
    data = assetgen.appearances(datagen.data_set())
    catalog = [{"type": "appearances", "file": "appearances.dat"}, {"type": "staticdata", "file": "staticdata.dat"},
               {"type": "proficiencies", "file": "staticdata.dat"},
               {"type": "sprite", "file": "sprites-1-58.bmp.lzma", "spritetype": 0, "firstspriteid": 1,
                "lastspriteid": 58}]
    text_catalog = json.dumps(catalog, indent=1).encode()
    yield "protobuf", b"\x00" + joined(text_catalog, data, static_data())
    yield "proficiency", b"\x02" + joined(text_catalog, data, static_data())
    yield "legacy", b"\x01" + joined(b"", data)


# ---- soundcatalogue: "catalog-sound.json", then the banks bank1.dat ...

def sounds_bank(first_id):
    sound = b"".join(nested(1, number(1, first_id + i) + text(2, "sound-%d.ogg" % i) + number(4, i % 2)) for i in range(3))
    simple = nested(2, number(1, 1) + number(2, 1) + nested(5, number(1, first_id)))
    randoms = nested(2, number(1, 2) + number(2, 5) + nested(6, number(1, first_id) + number(1, first_id + 1)))
    stream = nested(4, number(1, 1) + number(2, 100) + number(2, 101) + nested(3, number(1, 1) + number(2, first_id))
                    + nested(3, number(1, 3) + number(2, first_id + 2)) + number(4, 12))
    music = nested(5, number(1, 1) + number(2, first_id) + number(3, 1))
    return sound + simple + randoms + stream + music


def soundcatalogue():
    listing = [{"type": "sounds", "file": "bank1.dat"}, {"type": "sounds", "file": "bank2.dat"}]
    yield "two-banks", joined(json.dumps(listing).encode(), sounds_bank(1), sounds_bank(10))
    keyed = {"first": {"type": "sounds", "file": "bank1.dat"}, "other": {"type": "music", "file": "x"}}
    yield "keyed", joined(json.dumps(keyed).encode(), sounds_bank(1))


# ---- minimap: ZTMM files

def minimap():
    description = b"ZTMM 1.0"
    header_size = 4 + 2 + 2 + 4 + 2 + len(description)
    header = b"ZTMM" + struct.pack("<HHIH", header_size, 1, 0, len(description)) + description
    end = struct.pack("<HHB", 0xFFFF, 0xFFFF, 0xFF)

    def block(x, y, z, tiles):
        data = zlib.compress(tiles, 3)
        return struct.pack("<HHBH", x, y, z, len(data)) + data

    seen = bytes((1, 86, 10)) * 4096
    mixed = bytes(b for i in range(4096) for b in (i % 8, (i // 64) % 216, 10))
    yield "empty", header + end
    yield "blocks", header + block(64, 64, 7, seen) + block(1024, 2048, 0, mixed) + block(65472, 65472, 15, seen) + end


# ---- satellitemap: BMP pictures and chunk files (32 bytes, LZMA-alone stream, BMP)

def bmp(width, height, bits, masks=None, solid=False):
    offset = 66 if masks else 54
    stride = (width * bits // 8 + 3) & ~3
    rows = abs(height)
    pixels = bytes(0x40 if solid else (x * 7 + y * 13) & 0xFF for y in range(rows) for x in range(stride))
    header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 3 if masks else 0, len(pixels), 2835, 2835, 0, 0)
    if masks:
        header += struct.pack("<III", *masks)
    return header + pixels


def satellitemap():
    yield "bmp24", bmp(5, 3, 24)
    yield "bmp32-top-down", bmp(4, -4, 32)
    yield "bmp32-bitfields", bmp(3, 2, 32, (0xFF0000, 0xFF00, 0xFF))
    options = {"id": lzma.FILTER_LZMA1, "preset": 1}
    yield "chunk", b"h" * 32 + lzma.compress(bmp(16, 16, 24), format=lzma.FORMAT_ALONE, filters=[options])
    yield "chunk-full-size", b"h" * 32 + lzma.compress(bmp(512, 512, 24, solid=True), format=lzma.FORMAT_ALONE, filters=[options])


# ---- websocket: mode byte (0 whole reply, 1 frames, 2 header lines and frames), then the peer's bytes

def frame(opcode, payload, final=True):
    head = bytes((opcode | (0x80 if final else 0),))
    if len(payload) < 126:
        head += bytes((len(payload),))
    elif len(payload) < 65536:
        head += bytes((126,)) + struct.pack(">H", len(payload))
    else:
        head += bytes((127,)) + struct.pack(">Q", len(payload))
    return head + payload


def websocket():
    text_frame, binary = frame(1, b"hello"), frame(2, bytes(range(200)))
    fragments = frame(1, b"frag", final=False) + frame(0, b"ment")
    yield "frames", b"\x01" + text_frame + binary + fragments + frame(9, b"ping") + frame(10, b"")
    yield "close", b"\x01" + text_frame + frame(8, struct.pack(">H", 1000) + b"bye")
    # A 16-bit length, then a 64-bit one whose payload is cut short by the peer's end.
    yield "long", b"\x01" + frame(1, b"x" * 300) + frame(2, b"y" * 70000)[:40]
    yield "headers", b"\x02" + joined(b"Sec-WebSocket-Protocol: chat\r\nServer: fuzz", text_frame)
    reply = b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" \
            b"Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"
    yield "reply", b"\x00" + reply + text_frame
    yield "refused", b"\x00HTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\n\r\nno"


# ---- html: pages whose lengths, each within the 2^24 bound, add up past int's range in every
# layout pass (block flow, lines, tables, flex)

HUGE = 1 << 24
# Enough copies of a huge length to pass 2^31.
COPIES = 130


def huge_page(style, before, item, after=""):
    return ("<html><head><style>div { display: block } table { display: table } tr { display: table-row }"
            " td { display: table-cell } #root { width: 300px } %s</style></head><body><div id=root>%s%s%s</div>"
            "</body></html>" % (style.replace("HUGE", str(HUGE)), before, item * COPIES, after)).encode()


def html():
    yield "huge-margins", huge_page(".i { height: 10px; margin-top: HUGEpx }", "", "<div class=i></div>")
    yield "huge-negative-margins", huge_page(".i { height: 10px; margin: -HUGEpx 0 -HUGEpx -HUGEpx }", "", "<div class=i></div>")
    yield "huge-collapsed-margins", huge_page(".i { height: HUGEpx; padding: HUGEpx; margin: HUGEpx 0 }", "", "<div class=i><p>t</p></div>")
    yield "huge-lines", huge_page(".i { display: inline-block; width: HUGEpx; height: HUGEpx; margin: HUGEpx }", "", "<div class=i></div>")
    yield "huge-one-line", huge_page("#root { width: 0px; text-align: center } .i { display: inline-block; width: HUGEpx; margin: 0 HUGEpx }",
                                     "", "<div class=i>t</div>")
    yield "huge-table-rows", huge_page("tr { margin-top: HUGEpx; padding: HUGEpx } td { height: HUGEpx; padding: HUGEpx; margin: HUGEpx }",
                                       "<table>", "<tr><td rowspan=1000>t</td><td></td></tr>", "</table>")
    yield "huge-table-columns", huge_page("#root { width: 0px } table { padding: 0 1px } td { width: HUGEpx; padding: 0 HUGEpx }",
                                          "<table><tr>", "<td colspan=3>t</td>", "</tr></table>")
    yield "huge-flex-row", huge_page("#root { display: flex } .i { width: HUGEpx; margin: 0 HUGEpx; flex-shrink: 0; border-width: HUGEpx }",
                                     "", "<div class=i>t</div>")
    yield "huge-flex-lines", huge_page("#root { display: flex; flex-wrap: wrap; row-gap: HUGEpx; column-gap: HUGEpx }"
                                       " .i { height: HUGEpx; margin: HUGEpx; flex-grow: HUGE; flex-basis: HUGEpx }", "", "<div class=i></div>")
    yield "huge-flex-column", huge_page("#root { display: flex; flex-direction: column; justify-content: space-between } .i { height: HUGEpx; margin: HUGEpx 0 }",
                                        "", "<div class=i></div>")


# ---- htmldocument: a page, then a fragment built into its first widget

def htmldocument():
    page = b"<html><body><div id=p style=\"width:300px; padding:10px\"><div id=x style=\"height:40px\">a</div></div>" \
           b"<table width=300><tr><td width=50>1</td><td width=100>2</td><td>3</td></tr><caption>c</caption></table>" \
           b"<div style=\"display:flex\"><span>s</span><img src=a.png width=10></div></body></html>"
    yield "page-and-fragment", joined(page, b"<div class=added style=\"height:20px\"><p>more</p></div>")
    yield from html()
    # Far out already, the page gets more of the same through a fragment.
    fragment = ("<div style=\"margin-top: %dpx; height: 10px\"></div>" % HUGE) * COPIES
    yield "huge-margins-and-fragment", joined(huge_page(".i { height: 10px; margin-top: HUGEpx }", "", "<div class=i></div>"),
                                              fragment.encode())


GENERATORS = {"appearances": appearances, "soundcatalogue": soundcatalogue, "minimap": minimap,
              "satellitemap": satellitemap, "websocket": websocket, "html": html, "htmldocument": htmldocument}


def main(argv):
    if len(argv) != 2 or argv[0] not in GENERATORS:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name, data in GENERATORS[argv[0]]():
        with open(os.path.join(argv[1], name), "wb") as out:
            out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

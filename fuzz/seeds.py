#!/usr/bin/env python3
"""Writes generated seed inputs of one fuzz target into a folder, for the targets whose inputs
are binary or stand for several files (those are joined with the part separator of
fuzz/fuzzsupport.h), and for the HTML targets' pages that repeat a length many times. Protobuf
messages are encoded with the test world's writer helpers.

Usage: seeds.py TARGET DIR   (run from the repository root)"""

import base64
import glob
import gzip
import io
import json
import lzma
import os
import ssl
import stat
import struct
import sys
import uuid
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

from gameworld import assetgen, datagen, framing  # noqa: E402
from gameworld.accounts import Accounts  # noqa: E402
from gameworld.assetgen import nested, number, text  # noqa: E402
from gameworld.loginpacket import build_service_error, build_service_reply, build_token_refused  # noqa: E402
from gameworld.loginserver import HttpLogin  # noqa: E402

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


# ---- frame: option byte (1 checksum, 2 sequence numbers, 4 XTEA, 8 block framing), then frames

FRAME_KEY = (0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210)


def protocol_frames():
    payloads = [b"\x0a" + bytes(range(40)), b"\x1e", b"\x64" + bytes(300), b"hello world" * 20]
    for options in range(16):
        field = framing.SEQUENCE if options & 2 else framing.ADLER if options & 1 else None
        blocks = bool(options & 8)
        if blocks and field is None:
            continue
        framer = framing.Framer(field, blocks)
        framer.compress_from = framing.COMPRESS_FROM
        if options & 4:
            framer.xtea_key = FRAME_KEY
        yield "frames-%02d" % options, bytes([options]) + b"".join(framer.encode(p) for p in payloads)


# ---- inputmessage: the reads (up to 64 bytes, a backslash and another byte end them), then the body

def inputmessage():
    body = struct.pack("<BHIQ", 7, 300, 70000, 2 ** 40) + struct.pack("<H", 5) + b"hello" + struct.pack("<d", 1.5)
    yield "every-read", bytes(range(14)) + b"\\x" + body
    yield "strings", bytes([4] * 8) + b"\\x" + b"".join(struct.pack("<H", n) + b"s" * n for n in (0, 1, 200, 65535))[:3000]
    yield "skips-and-appends", bytes([12, 0, 13, 1, 11, 2, 12, 3]) + b"\\x" + bytes(range(256)) * 4


# ---- uuid: UUID texts, and machine UUIDs protected with the default key (an empty key name)

def protected(text):
    key_uuid = uuid.uuid5(uuid.UUID("b812dff6-cfe4-45b6-8dee-84d79e33f4ee"), "").bytes
    mixed = int.from_bytes(key_uuid[:8], "big") ^ int.from_bytes(key_uuid[8:], "big")
    key = mixed.to_bytes(8, "little")
    plain = struct.pack("<I", zlib.adler32(text)) + text
    return base64.b64encode(bytes(b ^ key[i % 8] for i, b in enumerate(plain)))


def uuid_seeds():
    yield "lower", b"123e4567-e89b-12d3-a456-426614174000"
    yield "braces-upper", b"{123E4567-E89B-12D3-A456-426614174000}"
    yield "no-dashes", b"123e4567e89b12d3a456426614174000"
    yield "too-short", b"123e4567-e89b-12d3-a456-42661417400"
    yield "protected", protected(b"0f8fad5b-d9cb-469f-a165-70867728950e")
    yield "protected-not-a-uuid", protected(b"0f8fad5b-d9cb-469f-a165-70867728950z")


# ---- thingtype: version byte (5: 1098), feature bits, then the thing-type file

def thingtype():
    dat, _ = datagen.build()
    yield "world-1098", bytes([5, 0]) + dat
    yield "world-1098-extended", bytes([5, 1]) + dat


# ---- sprite: mode byte (1 CWM, 2 and 4 features, 8 asynchronous textures, 16 sprites of 64), then the file

def png(width, height, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) \
        + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def cwm(pictures):
    entries, data = b"", b""
    for sprite_id, picture in pictures:
        name = str(sprite_id).encode()
        entries += struct.pack("<IIH", len(data), len(picture), len(name)) + name
        data += picture
    return struct.pack("<BHI", 1, len(pictures) + 1, len(pictures)) + entries + data


def sprite():
    _, spr = datagen.build()
    yield "world-spr", b"\x00" + spr
    yield "world-spr-async", b"\x08" + spr
    pictures = [(1, png(64, 64, bytes((200, 30, 30, 255)) * 4096)), (2, png(64, 64, bytes((0, 0, 0, 0, 9, 9, 9, 128)) * 2048))]
    yield "cwm", b"\x11" + cwm(pictures)


# ---- spritesheet: a sheet file of the test world's sprites

def spritesheet():
    d = datagen.data_set()
    yield "world-sheet", assetgen.sheet_file(d.sprites)
    yield "one-sprite", assetgen.sheet_file(d.sprites[:1])


# ---- relayproxy: the sends byte (0 to 7 game frames out first), then relay frames; session id 1 is the session's

def relay_frame(session, number, third, body=b""):
    return struct.pack("<HIII", 12 + len(body), session, number, third) + body


def game_frame(payload):
    return struct.pack("<H", len(payload)) + payload


def relayproxy():
    pong = relay_frame(0, 0, 0, struct.pack("<i", 0))
    data = [relay_frame(1, n, 0, game_frame(b"packet %d" % n)) for n in range(1, 6)]
    yield "in-order", b"\x00" + pong + b"".join(data)
    yield "out-of-order", b"\x03" + pong + data[0] + data[2] + data[1] + data[4] + data[3]
    yield "copies", b"\x02" + data[0] + data[0] + data[1] + data[2] + data[1]
    yield "acknowledged", b"\x05" + relay_frame(1, 1, 3, game_frame(b"a")) + relay_frame(1, 2, 5, game_frame(b"b"))
    yield "closed", b"\x01" + data[0] + relay_frame(1, 0xFFFFFFFF, 0) + data[1]
    yield "other-session", b"\x00" + relay_frame(7, 1, 0, game_frame(b"x")) + relay_frame(7, 0xFFFFFFFF, 0) + data[0]
    yield "game-frame-too-long", b"\x00" + relay_frame(1, 1, 0, struct.pack("<H", 40) + b"short") + data[1]
    yield "far-ahead", b"\x00" + relay_frame(1, 5000, 0, game_frame(b"far")) + data[0]
    yield "length-eleven", b"\x00" + data[0] + struct.pack("<H", 11) + bytes(11) + data[1]
    yield "number-zero", b"\x00" + relay_frame(1, 0, 0, game_frame(b"zero")) + data[0]
    yield "cut-short", b"\x00" + data[0] + data[1][:9]


# ---- http: option byte (redirects 0 to 5, 8 a 256-byte bound, 16 a POST), then one response per connection

def http_response(status, reason, headers=(), body=b""):
    head = "HTTP/1.1 %d %s\r\n" % (status, reason) + "".join("%s: %s\r\n" % h for h in headers)
    return head.encode() + b"\r\n" + body


def http():
    ok = http_response(200, "OK", [("Content-Length", "5")], b"hello")
    yield "ok", b"\x00" + ok
    yield "until-close", b"\x00" + http_response(200, "OK", [("Connection", "close")], b"no length")
    chunked = http_response(200, "OK", [("Transfer-Encoding", "chunked")], b"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")
    yield "chunked", b"\x00" + chunked
    zipped = gzip.compress(b"compressed body " * 8)
    yield "gzip", b"\x00" + http_response(200, "OK", [("Content-Encoding", "gzip"), ("Content-Length", str(len(zipped)))], zipped)
    yield "not-found", b"\x00" + http_response(404, "Not Found", [("Content-Length", "2")], b"no")
    yield "redirects", b"\x05" + joined(http_response(302, "Found", [("Location", "/next?a=b"), ("Content-Length", "0")]),
                                        http_response(301, "Moved", [("Location", "relative/page")]),
                                        http_response(308, "Permanent", [("Location", "http://{peer}/absolute")]), ok)
    yield "post-see-other", b"\x13" + joined(http_response(303, "See Other", [("Location", "/result")]), ok)
    yield "post-kept", b"\x13" + joined(http_response(307, "Temporary", [("Location", "//{peer}/again")]), ok)
    loop = http_response(302, "Found", [("Location", "/loop")])
    yield "too-many-redirects", b"\x02" + joined(loop, loop, loop, loop)
    yield "too-large", b"\x08" + http_response(200, "OK", [("Content-Length", "100000")], b"x" * 300)
    yield "too-large-unannounced", b"\x08" + http_response(200, "OK", [], b"y" * 1000)
    yield "continue", b"\x00" + b"HTTP/1.1 100 Continue\r\n\r\n" + ok
    yield "redirect-to-https", b"\x01" + joined(http_response(302, "Found", [("Location", "https://{peer}/secure")]), ok)


# ---- extract: option byte (1 strip, 2-4 sub-path, 8-16 target folder, 32 small bounds), then the archive

def zip_archive(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name)
            info.compress_type = zipfile.ZIP_DEFLATED
            if name.startswith("link:"):
                info = zipfile.ZipInfo(name[5:])
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
            archive.writestr(info, data)
    return out.getvalue()


def extract():
    names = ["pkg/data/x.lua", "mydata/y.lua", "./a.txt", "../x", "a/../../x", "/abs.txt", "C:/win.txt", "\\..\\back.txt",
             "client-1.2/modules/a.lua", "docs/readme.txt", "dir/", "a//b/./c.txt", "link:evil"]
    paths = zip_archive([(name, ("content of %s" % name).encode()) for name in names])
    for options in (0x00, 0x01, 0x02, 0x03, 0x05, 0x0E, 0x17, 0x19):
        yield "paths-%02x" % options, bytes([options]) + paths
    big = zip_archive([("big/zeros.bin", bytes(300000)), ("small.txt", b"small")])
    yield "entry-past-bound", b"\x20" + big
    many = zip_archive([("part%d.bin" % i, bytes([i]) * 900) for i in range(8)])
    yield "total-past-bound", b"\x20" + many
    yield "total-within-bound", b"\x00" + many
    for path in sorted(glob.glob("tests/framework/resources/data/archives/*.zip") + glob.glob("tests/framework/resources/data/archives/*.rar")):
        if os.path.getsize(path) < 8192:
            with open(path, "rb") as f:
                yield "test-" + os.path.basename(path), b"\x00" + f.read()


# ---- ttf: option byte (sizes 6, 12, 24, 48; strokes 0, 1, 3), then the font file

def truetype():
    """A small TrueType font: a square, a glyph rising above the ascender, one with a negative
    bearing, and a space without advance."""
    def simple(points):
        xs, ys = [x for x, _ in points], [y for _, y in points]
        data = struct.pack(">hhhhhHH", 1, min(xs), min(ys), max(xs), max(ys), len(points) - 1, 0) + bytes([1]) * len(points)
        previous = 0
        for x in xs:
            data += struct.pack(">h", x - previous)
            previous = x
        previous = 0
        for y in ys:
            data += struct.pack(">h", y - previous)
            previous = y
        return data + bytes(-len(data) % 2)

    glyphs = [b"", simple([(50, 0), (50, 700), (550, 700), (550, 0)]), simple([(0, 0), (300, 1400), (600, 0)]),
              simple([(-200, -100), (-200, 500), (300, 500)]), b""]
    advances = [(600, 0), (600, 50), (600, 0), (400, -200), (0, 0)]
    loca, glyf = [], b""
    for glyph in glyphs:
        loca.append(len(glyf) // 2)
        glyf += glyph
    loca.append(len(glyf) // 2)
    codes = [(0x20, 4), (0x41, 1), (0x42, 2), (0x43, 3), (0xE9, 1)]
    ends = [c for c, _ in codes] + [0xFFFF]
    deltas = [(g - c) & 0xFFFF for c, g in codes] + [1]
    segments = len(ends)
    cmap4 = struct.pack(">HHHHHHH", 4, 16 + 8 * segments, 0, segments * 2, 2, 0, 0) + struct.pack(">%dH" % segments, *ends) \
        + b"\x00\x00" + struct.pack(">%dH" % segments, *ends) + struct.pack(">%dH" % segments, *deltas) + bytes(2 * segments)
    tables = {
        b"cmap": struct.pack(">HHHHI", 0, 1, 3, 1, 12) + cmap4,
        b"glyf": glyf,
        b"head": struct.pack(">IIIIHHqqhhhhHHhhh", 0x10000, 0x10000, 0, 0x5F0F3CF5, 0, 1000, 0, 0, -200, -100, 600, 1400, 0, 8, 2, 0, 0),
        b"hhea": struct.pack(">Ihhh", 0x10000, 800, -200, 0) + struct.pack(">Hhhhhhh", 600, -200, 0, 600, 1, 0, 0) + bytes(8)
        + struct.pack(">hH", 0, len(glyphs)),
        b"hmtx": b"".join(struct.pack(">Hh", a, b) for a, b in advances),
        b"loca": struct.pack(">%dH" % len(loca), *loca),
        b"maxp": struct.pack(">IHHHHHHHHHHHHHH", 0x10000, len(glyphs), 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0),
    }
    offset = 12 + 16 * len(tables)
    directory, data = b"", b""
    for tag in sorted(tables):
        body = tables[tag] + bytes(-len(tables[tag]) % 4)
        directory += tag + struct.pack(">III", 0, offset + len(data), len(tables[tag]))
        data += body
    return struct.pack(">IHHHH", 0x10000, len(tables), 64, 2, len(tables) * 16 - 64) + directory + data


def ttf():
    font = truetype()
    for options in (0x00, 0x01, 0x05, 0x0B):
        yield "generated-%02x" % options, bytes([options]) + font
    for path in ("/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf", "/usr/share/fonts/opentype/urw-base35/D050000L.otf"):
        if os.path.exists(path):
            with open(path, "rb") as f:
                yield os.path.basename(path), b"\x01" + f.read()


# ---- cabundle: PEM bundles made of the system's certificates (ca-certificates)

def cabundle():
    pems = []
    for path in sorted(glob.glob("/etc/ssl/certs/*.pem"))[:40]:
        with open(path) as f:
            text = f.read()
        if len(text) < 1500:
            pems.append(text.encode())
    if len(pems) < 3:
        return
    first, second, third = pems[:3]
    yield "three", first + second + third
    yield "duplicate", first + first
    der = ssl.PEM_cert_to_DER_cert(first.decode())
    wrapped = base64.encodebytes(der)
    yield "trusted", b"-----BEGIN TRUSTED CERTIFICATE-----\n" + wrapped + b"-----END TRUSTED CERTIFICATE-----\n" + second
    yield "old-name", b"-----BEGIN X509 CERTIFICATE-----\n" + wrapped + b"-----END X509 CERTIFICATE-----\n"
    yield "with-text", b"Issuer: somebody\n" + first + b"\n# a comment\n" + second
    key = b"-----BEGIN PRIVATE KEY-----\nMIIBVQIBADANBgkqhkiG9w0BAQEFAASCAT8wggE7AgEAAkEA\n-----END PRIVATE KEY-----\n"
    yield "with-key", first + key + second
    yield "crl-between", first + b"-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n" + second


# ---- samplelogin: reader byte (0 JSON text, 1 login reply, 2 service reply, 3 one of a version before 10.76), then the input

def samplelogin():
    reply = HttpLogin(Accounts(), "127.0.0.1", 7172).answer({"type": "login", "email": "test", "password": "test"})
    compact = json.dumps(reply, separators=(",", ":"), sort_keys=True).encode()
    yield "json-reply", b"\x00" + compact
    yield "json-pretty", b"\x00" + json.dumps(reply, indent=2).encode()
    yield "json-values", b"\x00" + b'[1, -2.5e-3, 1E400, "a\\u0041\\u00e9\\ud83d\\ude00\\n\\"", true, false, null, {}, [[]], {"k": null}]'
    yield "login-reply", b"\x01" + compact
    yield "login-refused", b"\x01" + json.dumps({"errorCode": 3, "errorMessage": "no"}).encode()
    sparse = {"session": {"sessionkey": "k"}, "playdata": {"worlds": [{"id": 0}], "characters": [{"worldid": 0}]}}
    yield "login-sparse", b"\x01" + json.dumps(sparse).encode()
    service = build_service_reply(True, "1\nWelcome to Testworld.", "test\ntest\n\n0", [(0, "Testworld", "127.0.0.1", 7172, 0)],
                                  [(0, "Tester"), (0, "Scout")], True, 1700000000)
    yield "service-reply", b"\x02" + service
    yield "service-error", b"\x02" + build_service_error(1098, "Wrong password.")
    yield "service-error-old", b"\x03" + build_service_error(1070, "Wrong password.")
    yield "service-token", b"\x02" + build_token_refused()


GENERATORS = {"appearances": appearances, "soundcatalogue": soundcatalogue, "minimap": minimap,
              "satellitemap": satellitemap, "websocket": websocket, "html": html, "htmldocument": htmldocument,
              "frame": protocol_frames, "inputmessage": inputmessage, "uuid": uuid_seeds, "thingtype": thingtype, "sprite": sprite,
              "spritesheet": spritesheet, "relayproxy": relayproxy, "http": http, "extract": extract, "ttf": ttf,
              "cabundle": cabundle, "samplelogin": samplelogin}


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

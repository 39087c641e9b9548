"""The protobuf asset folder of the test world's data set (see datagen.py): the catalogue
"catalog-content.json", the appearances file (one Appearances message of
src/client/data/protobuf/appearances.proto, encoded here by hand) and one sprite sheet, a
384 x 384 bitmap compressed as raw LZMA1 behind the sheet header. Sprite ids, thing ids and flags
are those of the thing-type and sprite files."""

import hashlib
import json
import lzma
import struct

from . import datagen

SHEET_SIDE = 384
SHEET_COLUMNS = SHEET_SIDE // datagen.SIDE
SHEET_CAPACITY = SHEET_COLUMNS * SHEET_COLUMNS
LAYOUT_32X32 = 0
BITMAP_HEADER = 14 + 40
MAGENTA = (255, 0, 255)

# The sheet header's marker (a non-zero byte and four more; the client skips it) and the LZMA
# settings; the properties byte packs lc, lp and pb.
SHEET_MARKER = b"\x56\x45\x4D\x53\x31"  # "VEMS1"
LC, LP, PB = 3, 0, 2
DICTIONARY = 1 << 20

APPEARANCES_FILE = "appearances.dat"

# Field numbers of appearances.proto.
APPEARANCES_OBJECT, APPEARANCES_OUTFIT, APPEARANCES_EFFECT, APPEARANCES_MISSILE = 1, 2, 3, 4
APPEARANCE_ID, APPEARANCE_FRAME_GROUP, APPEARANCE_FLAGS, APPEARANCE_NAME = 1, 2, 3, 4
GROUP_FIXED, GROUP_ID, GROUP_SPRITE_INFO = 1, 2, 3
INFO_PATTERN_WIDTH, INFO_PATTERN_HEIGHT, INFO_PATTERN_DEPTH, INFO_LAYERS = 1, 2, 3, 4
INFO_SPRITE_ID, INFO_ANIMATION, INFO_IS_OPAQUE = 5, 6, 8
ANIMATION_SYNCHRONIZED, ANIMATION_LOOP_TYPE, ANIMATION_SPRITE_PHASE = 2, 4, 6
PHASE_DURATION_MIN, PHASE_DURATION_MAX = 1, 2
FLAG_BANK, FLAG_BOTTOM, FLAG_TOP, FLAG_CONTAINER, FLAG_CUMULATIVE = 1, 3, 4, 5, 6
FLAG_UNPASS, FLAG_UNMOVE, FLAG_UNSIGHT, FLAG_TAKE, FLAG_LIQUIDCONTAINER = 13, 14, 15, 18, 19
FLAG_LIGHT, FLAG_HEIGHT, FLAG_AUTOMAP = 23, 27, 30
FLAG_PODIUM, FLAG_UPGRADE_CLASSIFICATION, FLAG_WEAR_OUT, FLAG_EXPIRE = 46, 48, 53, 55

FIXED_OUTFIT_IDLE, FIXED_OUTFIT_MOVING, FIXED_OBJECT_INITIAL = 0, 1, 2
LOOP_INFINITE = 0
# Walking sets an outfit's step phase; these durations only describe the animation.
STEP_DURATION = 100


def varint(value):
    if value < 0:
        raise ValueError("negative values are not written here")
    out = bytearray()
    while True:
        low = value & 0x7F
        value >>= 7
        if value:
            out.append(low | 0x80)
        else:
            out.append(low)
            return bytes(out)


def number(field, value):
    return varint(field << 3) + varint(value)


def boolean(field):
    return number(field, 1)


def nested(field, body):
    return varint(field << 3 | 2) + varint(len(body)) + body


def text(field, value):
    return nested(field, value.encode("utf-8"))


def item_flags(t):
    """AppearanceFlags of an item type: the same bits as its thing-type file attributes."""
    out = bytearray()
    if t.ground_speed:
        out += nested(FLAG_BANK, number(1, t.ground_speed))
    if t.priority == 2:
        out += boolean(FLAG_BOTTOM)
    if t.priority == 3:
        out += boolean(FLAG_TOP)
    if t.container:
        out += boolean(FLAG_CONTAINER)
    if t.stackable:
        out += boolean(FLAG_CUMULATIVE)
    if t.blocking:
        out += boolean(FLAG_UNPASS)
    if not t.moveable and not t.ground_speed:
        out += boolean(FLAG_UNMOVE)
    if t.priority == 2:
        out += boolean(FLAG_UNSIGHT)
    if t.pickupable:
        out += boolean(FLAG_TAKE)
    if t.fluid:
        out += boolean(FLAG_LIQUIDCONTAINER)
    light = datagen.light_of(t)
    if light:
        out += nested(FLAG_LIGHT, number(1, light[0]) + number(2, light[1]))
    if datagen.elevation_of(t):
        out += nested(FLAG_HEIGHT, number(1, datagen.elevation_of(t)))
    if datagen.minimap_colour_of(t) is not None:
        out += nested(FLAG_AUTOMAP, number(1, datagen.minimap_colour_of(t)))
    if t.podium:
        out += boolean(FLAG_PODIUM)
    if t.classification:
        out += nested(FLAG_UPGRADE_CLASSIFICATION, number(1, t.classification))
    if t.wear_out:
        out += boolean(FLAG_WEAR_OUT)
    if t.expire:
        out += boolean(FLAG_EXPIRE)
    return bytes(out)


def frame_group(group_id, fixed, sprite_ids, opaque, layers=1, pattern_x=1, phases=1):
    info = bytearray()
    info += number(INFO_PATTERN_WIDTH, pattern_x) + number(INFO_PATTERN_HEIGHT, 1)
    info += number(INFO_PATTERN_DEPTH, 1) + number(INFO_LAYERS, layers)
    for sprite_id in sprite_ids:
        info += number(INFO_SPRITE_ID, sprite_id)  # unpacked, as the generated writer does
    if phases > 1:
        animation = boolean(ANIMATION_SYNCHRONIZED) + number(ANIMATION_LOOP_TYPE, LOOP_INFINITE)
        for _ in range(phases):
            animation += nested(ANIMATION_SPRITE_PHASE,
                                number(PHASE_DURATION_MIN, STEP_DURATION) + number(PHASE_DURATION_MAX, STEP_DURATION))
        info += nested(INFO_ANIMATION, animation)
    info += number(INFO_IS_OPAQUE, 1 if opaque else 0)
    return nested(APPEARANCE_FRAME_GROUP,
                  number(GROUP_FIXED, fixed) + number(GROUP_ID, group_id) + nested(GROUP_SPRITE_INFO, bytes(info)))


def appearance(d, thing, outfit=False):
    sprites = list(range(thing.first_sprite, thing.first_sprite + thing.sprite_count))
    opaque = datagen.is_opaque(d.sprites_of(thing))
    body = bytearray(number(APPEARANCE_ID, thing.id))
    if outfit:
        # Standing pose, then the steps: sprites in the same order as the thing-type file's one group.
        per_phase = thing.layers * thing.pattern_x
        body += frame_group(0, FIXED_OUTFIT_IDLE, sprites[:per_phase], opaque, thing.layers, thing.pattern_x)
        body += frame_group(1, FIXED_OUTFIT_MOVING, sprites[per_phase:], opaque, thing.layers, thing.pattern_x,
                            thing.phases - 1)
    else:
        body += frame_group(0, FIXED_OBJECT_INITIAL, sprites, opaque, thing.layers, thing.pattern_x, thing.phases)
    if thing.item is not None:
        body += nested(APPEARANCE_FLAGS, item_flags(thing.item))
        body += text(APPEARANCE_NAME, thing.item.name)
    return bytes(body)


def appearances(d):
    out = bytearray()
    for field, things in ((APPEARANCES_OBJECT, d.items), (APPEARANCES_OUTFIT, d.outfits),
                          (APPEARANCES_EFFECT, d.effects), (APPEARANCES_MISSILE, d.missiles)):
        for thing in things:
            out += nested(field, appearance(d, thing, outfit=field == APPEARANCES_OUTFIT))
    return bytes(out)


def bitmap(sprites):
    """The sheet as a bitmap file: blue, green, red, alpha, bottom row first; magenta where no
    sprite is drawn."""
    rows = [bytearray(bytes((MAGENTA[2], MAGENTA[1], MAGENTA[0], 0)) * SHEET_SIDE) for _ in range(SHEET_SIDE)]
    side = datagen.SIDE
    for index, sprite in enumerate(sprites):
        top, left = index // SHEET_COLUMNS * side, index % SHEET_COLUMNS * side
        for y in range(side):
            row = rows[top + y]
            for x in range(side):
                r, g, b, a = sprite.pixels[(y * side + x) * 4:(y * side + x) * 4 + 4]
                row[(left + x) * 4:(left + x) * 4 + 4] = bytes((b, g, r, a)) if a else bytes((255, 0, 255, 0))
    pixels = b"".join(bytes(row) for row in reversed(rows))
    header = b"BM" + struct.pack("<IHHI", BITMAP_HEADER + len(pixels), 0, 0, BITMAP_HEADER)
    header += struct.pack("<IiiHHIIiiII", 40, SHEET_SIDE, SHEET_SIDE, 1, 32, 0, len(pixels), 2835, 2835, 0, 0)
    return header + pixels


def compress(data):
    # liblzma's raw LZMA1 encoder ends the stream with the end marker that the client's decoder needs.
    filters = [{"id": lzma.FILTER_LZMA1, "preset": 6, "dict_size": DICTIONARY, "lc": LC, "lp": LP, "pb": PB}]
    return lzma.compress(data, format=lzma.FORMAT_RAW, filters=filters)


def sheet_file(sprites):
    if len(sprites) > SHEET_CAPACITY:
        raise ValueError("%d sprites do not fit one sheet of %d" % (len(sprites), SHEET_CAPACITY))
    data = bitmap(sprites)
    stream = compress(data)
    # Header: marker, the stream's length in 7-bit groups, LZMA properties, dictionary size, size.
    header = bytearray(SHEET_MARKER)
    length = len(stream)
    while length >= 0x80:
        header.append(length & 0x7F | 0x80)
        length >>= 7
    header.append(length)
    header.append((PB * 5 + LP) * 9 + LC)
    header += struct.pack("<IQ", DICTIONARY, len(data))
    return bytes(header) + stream


def sheet_name(first, last):
    return "sprites-%d-%d.bmp.lzma" % (first, last)


def build(d):
    """{file name: bytes} of the asset folder."""
    if not d.sprites:
        raise ValueError("a data set without sprites")
    first, last = 1, len(d.sprites)
    appearances_data = appearances(d)
    catalog = [
        {"type": "appearances", "file": APPEARANCES_FILE},
        {"type": "sprite", "file": sheet_name(first, last), "spritetype": LAYOUT_32X32,
         "firstspriteid": first, "lastspriteid": last},
    ]
    return {
        "catalog-content.json": (json.dumps(catalog, indent=1) + "\n").encode(),
        # The asset hash the client reads with the catalogue; it goes with the appearances.
        "assets.json.sha256": hashlib.sha256(appearances_data).hexdigest().encode(),
        APPEARANCES_FILE: appearances_data,
        sheet_name(first, last): sheet_file(d.sprites),
    }

"""The test world's game data: the protobuf asset folder read back the way the client reads it and
held against the thing-type and sprite files, and the sample carrying what datagen writes now."""

import json
import lzma
import os
import struct
import unittest

from gameworld import assetgen, datagen
from gameworld.items import ItemType

SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sample")
REGENERATE = "regenerate with: cd tests && python3 -m gameworld.datagen ../sample"


# A protobuf reader of the wire format: {field number: [values]}, varints as ints, length-delimited
# fields as bytes.
def decode(data):
    out = {}
    pos = 0

    def varint():
        nonlocal pos
        value = shift = 0
        while True:
            byte = data[pos]
            pos += 1
            value |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                return value

    while pos < len(data):
        key = varint()
        field, wire = key >> 3, key & 7
        if wire == 0:
            value = varint()
        elif wire == 2:
            size = varint()
            value = bytes(data[pos:pos + size])
            if len(value) != size:
                raise ValueError("field %d runs past the end" % field)
            pos += size
        else:
            raise ValueError("wire type %d of field %d" % (wire, field))
        out.setdefault(field, []).append(value)
    return out


def one(message, field, default=None):
    values = message.get(field, [])
    if len(values) > 1:
        raise ValueError("optional field %d given %d times" % (field, len(values)))
    return values[0] if values else default


# Thing flag bits as the client numbers them, and the attribute values that go with them.
GROUND, ON_BOTTOM, ON_TOP, CONTAINER, STACKABLE, FLUID_CONTAINER = 0, 2, 3, 4, 5, 11
NOT_WALKABLE, NOT_MOVEABLE, BLOCK_PROJECTILE, PICKUPABLE, LIGHT, ELEVATION, MINIMAP = 13, 14, 15, 17, 22, 26, 29

# Attribute code (after the remap of versions 1000 and above) -> (bit, payload struct format).
DAT_ATTRIBUTES = {0: (GROUND, "<H"), 2: (ON_BOTTOM, ""), 3: (ON_TOP, ""), 4: (CONTAINER, ""), 5: (STACKABLE, ""),
                  10: (FLUID_CONTAINER, ""), 12: (NOT_WALKABLE, ""), 13: (NOT_MOVEABLE, ""),
                  14: (BLOCK_PROJECTILE, ""), 16: (PICKUPABLE, ""), 21: (LIGHT, "<HH"), 25: (ELEVATION, "<H"),
                  28: (MINIMAP, "<H")}
# AppearanceFlags field -> (bit, sub-message fields giving the value), bools counted when true.
APPEARANCE_FLAGS = {1: (GROUND, (1,)), 3: (ON_BOTTOM, None), 4: (ON_TOP, None), 5: (CONTAINER, None),
                    6: (STACKABLE, None), 19: (FLUID_CONTAINER, None), 13: (NOT_WALKABLE, None),
                    14: (NOT_MOVEABLE, None), 15: (BLOCK_PROJECTILE, None), 18: (PICKUPABLE, None),
                    23: (LIGHT, (1, 2)), 27: (ELEVATION, (1,)), 30: (MINIMAP, (1,))}


class Layout:
    """A thing type as either loader sees it: flags with values, patterns, phases, sprite ids."""

    def __init__(self):
        self.flags = {}
        self.layers = self.pattern_x = self.pattern_y = self.pattern_z = 1
        self.phases = 0
        self.sprites = []

    def key(self):
        return (self.flags, self.layers, self.pattern_x, self.pattern_y, self.pattern_z, self.phases, self.sprites)


def read_dat(data):
    """{category index: {id: Layout}} of a thing-type file of versions 1000 and above without frame
    groups or animation blocks."""
    _, items, outfits, effects, missiles = struct.unpack_from("<IHHHH", data)
    pos = 12
    out = {}
    for category, first, last in ((0, 100, items), (1, 1, outfits), (2, 1, effects), (3, 1, missiles)):
        out[category] = {}
        for thing_id in range(first, last + 1):
            t = Layout()
            while data[pos] != 0xFF:
                raw = data[pos]
                pos += 1
                code = raw - 1 if raw > 16 else raw
                bit, payload = DAT_ATTRIBUTES[code]
                values = struct.unpack_from(payload, data, pos)
                pos += struct.calcsize(payload)
                t.flags[bit] = values
            pos += 1
            width, height = data[pos], data[pos + 1]
            pos += 2
            if width > 1 or height > 1:
                pos += 1
            t.layers, t.pattern_x, t.pattern_y, t.pattern_z, t.phases = data[pos:pos + 5]
            pos += 5
            count = width * height * t.layers * t.pattern_x * t.pattern_y * t.pattern_z * t.phases
            t.sprites = list(struct.unpack_from("<%dH" % count, data, pos))
            pos += 2 * count
            out[category][thing_id] = t
    if pos != len(data):
        raise ValueError("%d bytes after the last record" % (len(data) - pos))
    return out


def read_appearance(data):
    """(id, name, Layout, frame groups) of an Appearance, the frame groups as (fixed, phases)."""
    a = decode(data)
    t = Layout()
    groups = []
    for group_data in a.get(2, []):
        group = decode(group_data)
        info = decode(one(group, 3, b""))
        t.pattern_x, t.pattern_y = one(info, 1, 0), one(info, 2, 0)
        t.pattern_z, t.layers = one(info, 3, 0), one(info, 4, 0)
        animation = decode(one(info, 6, b""))
        phases = max(1, len(animation.get(6, [])))
        t.phases += phases
        count = t.pattern_x * t.pattern_y * t.pattern_z * t.layers * phases
        if len(info.get(5, [])) != count:
            raise ValueError("a frame group lists %d sprites for %d frames" % (len(info.get(5, [])), count))
        t.sprites += info[5]
        groups.append((one(group, 1), phases))
    flags = decode(one(a, 3, b""))
    for field, values in flags.items():
        bit, members = APPEARANCE_FLAGS[field]
        if members is None:
            if values != [1]:
                raise ValueError("flag field %d is %s" % (field, values))
            t.flags[bit] = ()
        else:
            sub = decode(values[0])
            t.flags[bit] = tuple(one(sub, m, 0) for m in members)
    return one(a, 1), one(a, 4, b"").decode(), t, groups


def read_sheet(data):
    """(header fields, decompressed bitmap), reading the header as the client does."""
    pos = 0
    while data[pos] == 0:
        pos += 1
    pos += 5
    length = shift = 0
    while True:
        length |= (data[pos] & 0x7F) << shift
        shift += 7
        pos += 1
        if not data[pos - 1] & 0x80:
            break
    properties = data[pos]
    dictionary, size = struct.unpack_from("<IQ", data, pos + 1)
    pos += 13
    lc, lp, pb = properties % 9, properties // 9 % 5, properties // 45
    decoder = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=[
        {"id": lzma.FILTER_LZMA1, "dict_size": dictionary, "lc": lc, "lp": lp, "pb": pb}])
    bitmap = decoder.decompress(data[pos:])
    if not decoder.eof:
        raise ValueError("the LZMA stream has no end marker")
    header = {"length": length, "stream": len(data) - pos, "size": size, "lc": lc, "lp": lp, "pb": pb,
              "unused": len(decoder.unused_data)}
    return header, bitmap


def sheet_sprite(bitmap, offset):
    """RGBA pixels of the 32 x 32 sprite at the sheet offset, magenta made transparent."""
    pixel_offset = struct.unpack_from("<I", bitmap, 10)[0]
    out = bytearray()
    for y in range(32):
        row = 383 - (offset // 12 * 32 + y)
        start = pixel_offset + (row * 384 + offset % 12 * 32) * 4
        for x in range(32):
            b, g, r, a = bitmap[start + x * 4:start + x * 4 + 4]
            out += bytes(4) if (r, g, b) == (255, 0, 255) else bytes((r, g, b, a))
    return bytes(out)


def spr_sprite(spr, sprite_id):
    """RGBA pixels of a sprite of the sprite file (16-bit count, runs of RGB)."""
    address = struct.unpack_from("<I", spr, 6 + 4 * (sprite_id - 1))[0]
    size = struct.unpack_from("<H", spr, address + 3)[0]
    runs = spr[address + 5:address + 5 + size]
    out = bytearray()
    pos = 0
    while pos < len(runs):
        transparent, coloured = struct.unpack_from("<HH", runs, pos)
        pos += 4
        out += bytes(4 * transparent)
        for _ in range(coloured):
            out += runs[pos:pos + 3] + b"\xFF"
            pos += 3
    return bytes(out) + bytes(32 * 32 * 4 - len(out))


class AssetFolderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = datagen.data_set()
        cls.files = assetgen.build(cls.data)
        cls.dat, cls.spr = datagen.build(cls.data)
        cls.catalog = json.loads(cls.files["catalog-content.json"])

    def appearances(self):
        top = decode(self.files[assetgen.APPEARANCES_FILE])
        self.assertLessEqual(set(top), {1, 2, 3, 4})
        return {category: [read_appearance(a) for a in top.get(category + 1, [])] for category in range(4)}

    def test_catalogue_names_the_files_and_a_sheet_of_every_sprite(self):
        kinds = [entry["type"] for entry in self.catalog]
        self.assertEqual(kinds, ["appearances", "sprite"])
        for entry in self.catalog:
            self.assertIn(entry["file"], self.files)
        sheet = self.catalog[1]
        self.assertEqual((sheet["firstspriteid"], sheet["lastspriteid"]), (1, len(self.data.sprites)))
        # Layout 0 is 32 x 32: 144 sprites; a larger last id would be clamped by the client.
        self.assertEqual(sheet["spritetype"], 0)
        self.assertLessEqual(sheet["lastspriteid"] - sheet["firstspriteid"] + 1, 144)

    def test_every_thing_has_the_flags_patterns_and_sprites_of_the_thing_type_file(self):
        legacy = read_dat(self.dat)
        for category, things in self.appearances().items():
            ids = [thing_id for thing_id, _, _, _ in things]
            self.assertEqual(ids, sorted(legacy[category]), "category %d" % category)
            for thing_id, name, t, _ in things:
                with self.subTest(category=category, id=thing_id):
                    self.assertEqual(t.key(), legacy[category][thing_id].key())
                    if category == 0:
                        self.assertEqual(name, datagen.ITEM_TYPES[thing_id].name)

    def test_known_things_carry_their_values(self):
        things = {(category, t[0]): t for category, ts in self.appearances().items() for t in ts}
        cases = [
            ((0, 100), {GROUND: (150,), MINIMAP: (24,)}),
            ((0, 107), {GROUND: (500,), NOT_WALKABLE: (), MINIMAP: (40,)}),
            ((0, 108), {ON_BOTTOM: (), NOT_WALKABLE: (), NOT_MOVEABLE: (), BLOCK_PROJECTILE: ()}),
            ((0, 113), {STACKABLE: (), PICKUPABLE: ()}),
            ((0, 114), {CONTAINER: (), PICKUPABLE: ()}),
            ((0, 115), {PICKUPABLE: (), LIGHT: (4, 206)}),
            ((0, 116), {FLUID_CONTAINER: (), PICKUPABLE: ()}),
            ((0, 119), {NOT_MOVEABLE: (), ELEVATION: (8,)}),
            ((0, 123), {ON_TOP: (), NOT_MOVEABLE: ()}),
            ((1, 1), {}),
        ]
        for key, flags in cases:
            with self.subTest(key):
                self.assertEqual(things[key][2].flags, flags)

    def test_outfits_stand_in_an_idle_group_and_step_in_a_moving_group(self):
        outfits = {a[0]: a for a in self.appearances()[1]}
        # (fixed frame group, phases): idle 0, moving 1.
        self.assertEqual(outfits[1][3], [(0, 1), (1, 2)])
        self.assertEqual(outfits[2][3], [(0, 1), (1, 1)])
        self.assertEqual(outfits[1][2].layers, 2)
        for category in (0, 2, 3):
            for a in self.appearances()[category]:
                self.assertEqual(a[3], [(2, 1)])

    def test_animation_phases_and_the_item_record_flags_reach_both_formats(self):
        d = datagen.DataSet()
        relic = ItemType(100, "relic", phases=2, podium=True, classification=2, wear_out=True, expire=True)
        d.add(d.items, 100, [datagen.item_sprite(100)] * 2, phases=2, item=relic)
        dat, _ = datagen.build(d)
        self.assertEqual(read_dat(dat)[0][100].phases, 2)
        appearance = decode(one(decode(assetgen.appearances(d)), 1))
        info = decode(one(decode(one(appearance, 2)), 3))
        self.assertEqual(len(decode(one(info, 6)).get(6, [])), 2)
        # Podium, upgrade classification 2, wear out, expire.
        self.assertEqual(decode(one(appearance, 3)), {46: [1], 48: [b"\x08\x02"], 53: [1], 55: [1]})

    def test_sheet_holds_each_sprite_of_the_sprite_file(self):
        name = self.catalog[1]["file"]
        header, bitmap = read_sheet(self.files[name])
        self.assertEqual((header["lc"], header["lp"], header["pb"]), (3, 0, 2))
        self.assertEqual(header["length"], header["stream"])
        self.assertEqual(header["size"], len(bitmap))
        self.assertEqual(header["unused"], 0)
        self.assertEqual(bitmap[:2], b"BM")
        # The client takes 384 rows of 384 pixels from the offset, with at most 122 bytes before.
        pixel_offset = struct.unpack_from("<I", bitmap, 10)[0]
        self.assertLessEqual(pixel_offset, 122)
        self.assertEqual(len(bitmap), pixel_offset + 384 * 384 * 4)
        for sprite_id in range(1, len(self.data.sprites) + 1):
            with self.subTest(sprite=sprite_id):
                self.assertEqual(sheet_sprite(bitmap, sprite_id - 1), spr_sprite(self.spr, sprite_id))
        # A ground is a full tile of its colour; the rest of the sheet is transparent.
        self.assertEqual(sheet_sprite(bitmap, 0)[:4], bytes((60, 160, 60, 255)))
        self.assertEqual(sheet_sprite(bitmap, 143), bytes(32 * 32 * 4))

    def test_grounds_and_roof_are_opaque_and_the_rest_not(self):
        for thing in self.data.items:
            group = decode(decode(decode(assetgen.appearance(self.data, thing))[2][0])[3][0])
            with self.subTest(thing.id):
                self.assertEqual(one(group, 8), 1 if thing.id <= 107 or thing.id == 123 else 0)

    def test_a_data_set_too_large_for_one_sheet_is_refused(self):
        with self.assertRaisesRegex(ValueError, "145 sprites do not fit one sheet of 144"):
            assetgen.sheet_file([datagen.Sprite()] * 145)


class SampleTest(unittest.TestCase):
    def test_sample_carries_the_generated_files(self):
        files = datagen.files()
        self.assertEqual({name.split("/")[0] for name in files}, {"worldthings", "worldassets"})
        committed = sorted(os.path.join(folder, name) for folder in ("worldthings", "worldassets")
                           for name in os.listdir(os.path.join(SAMPLE, folder)))
        self.assertEqual(committed, sorted(files), REGENERATE)
        for name, data in files.items():
            with self.subTest(name):
                with open(os.path.join(SAMPLE, name), "rb") as f:
                    stored = f.read()
                if name.endswith(".lzma"):
                    # Another liblzma may pack the same bitmap differently.
                    self.assertEqual(read_sheet(stored)[1], read_sheet(data)[1], REGENERATE)
                else:
                    self.assertEqual(stored, data, REGENERATE)


if __name__ == "__main__":
    unittest.main()

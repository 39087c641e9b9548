"""Writes the test world's game data in both formats, the same things under the same ids, drawn in
plain colours: the thing-type and sprite files (versions 1000 and above, 16-bit sprite ids, no frame
groups, no animation block, sprites without alpha) that 1098 loads, and the protobuf asset folder
(assetgen.py) that 1310 loads.

    python3 -m gameworld.datagen DIR      writes DIR/worldthings (things.dat, things.spr) and DIR/worldassets
"""

import os
import struct
import sys

from .items import ITEM_TYPES, OUTFIT_PERSON, OUTFIT_RAT

SIDE = 32
SIGNATURE = 0x56454D32  # "VEM2"

# Attribute codes after the client's remap, and the raw codes written for versions 1000 and above.
GROUND, ON_BOTTOM, ON_TOP, CONTAINER, STACKABLE, FLUID = 0, 2, 3, 4, 5, 10
NOT_WALKABLE, NOT_MOVEABLE, BLOCK_PROJECTILE, PICKUPABLE = 12, 13, 14, 16
LIGHT, ELEVATION, ANIMATE_ALWAYS, MINIMAP_COLOR = 21, 25, 27, 28


def raw_code(code):
    return code if code < 16 else code + 1


class Sprite:
    def __init__(self):
        self.pixels = bytearray(SIDE * SIDE * 4)

    def set(self, x, y, c):
        if 0 <= x < SIDE and 0 <= y < SIDE:
            self.pixels[(y * SIDE + x) * 4:(y * SIDE + x) * 4 + 4] = bytes((c[0], c[1], c[2], 255))

    def tile(self, c):
        dark = tuple(v * 7 // 8 for v in c)
        for y in range(SIDE):
            for x in range(SIDE):
                self.set(x, y, dark if (x // 4 + y // 4) % 2 else c)
        return self

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)
        return self

    def disc(self, cx, cy, radius, c):
        for y in range(cy - radius, cy + radius + 1):
            for x in range(cx - radius, cx + radius + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                    self.set(x, y, c)
        return self

    def runs(self):
        """The sprite file's record data: transparent count, coloured count, RGB pixels."""
        out = bytearray()
        p, total = 0, SIDE * SIDE
        while p < total:
            start = p
            while p < total and self.pixels[p * 4 + 3] == 0:
                p += 1
            coloured = p
            while p < total and self.pixels[p * 4 + 3] != 0:
                p += 1
            out += struct.pack("<HH", coloured - start, p - coloured)
            for q in range(coloured, p):
                out += self.pixels[q * 4:q * 4 + 3]
        return bytes(out)


GROUND_COLOURS = {100: (60, 160, 60), 101: (40, 110, 40), 102: (220, 200, 120), 103: (130, 90, 50),
                  104: (240, 240, 250), 105: (150, 150, 150), 106: (170, 120, 70), 107: (40, 80, 200)}
STONE, MORTAR = (110, 110, 120), (70, 70, 80)


def item_sprite(item_id):
    s = Sprite()
    if item_id in GROUND_COLOURS:
        return s.tile(GROUND_COLOURS[item_id])
    return {
        108: lambda: s.rect(12, 0, 19, 31, STONE).rect(12, 15, 19, 16, MORTAR),
        109: lambda: s.rect(0, 12, 31, 19, STONE).rect(15, 12, 16, 19, MORTAR),
        110: lambda: s.rect(14, 16, 18, 31, (100, 60, 30)).disc(16, 12, 11, (30, 120, 30)),
        111: lambda: s.disc(16, 20, 10, (120, 120, 110)),
        112: lambda: s.disc(16, 18, 11, (50, 140, 50)).disc(11, 14, 2, (200, 40, 40)),
        113: lambda: s.disc(12, 20, 5, (240, 200, 40)).disc(20, 22, 5, (220, 180, 30)),
        114: lambda: s.disc(16, 20, 9, (150, 100, 50)).rect(13, 8, 19, 12, (120, 80, 40)),
        115: lambda: s.rect(15, 12, 17, 28, (120, 80, 40)).disc(16, 9, 4, (255, 160, 20)),
        116: lambda: s.disc(16, 22, 7, (200, 30, 60)).rect(14, 11, 18, 15, (220, 220, 230)),
        117: lambda: s.rect(6, 8, 25, 20, (190, 150, 90)).rect(15, 20, 17, 30, (120, 80, 40)),
        118: lambda: s.rect(4, 4, 27, 27, (90, 70, 50)).rect(8, 8, 23, 12, (60, 45, 30)),
        119: lambda: s.rect(4, 10, 27, 14, (160, 110, 60)).rect(6, 15, 8, 28, (120, 80, 40)).rect(23, 15, 25, 28, (120, 80, 40)),
        120: lambda: s.rect(15, 4, 17, 24, (200, 200, 220)).rect(11, 22, 21, 24, (120, 80, 40)),
        121: lambda: s.disc(16, 16, 10, (40, 60, 160)).disc(16, 16, 4, (230, 200, 60)),
        122: lambda: s.disc(16, 18, 7, (220, 30, 30)).rect(16, 8, 17, 11, (90, 60, 20)),
        123: lambda: s.rect(0, 0, 31, 31, (150, 50, 40)).rect(0, 0, 31, 3, (110, 30, 25)),
    }[item_id]()


# The few attributes that single items carry beyond items.py's table.
def light_of(t):
    """(intensity, colour) or None."""
    return (4, 206) if t.id == 115 else None


def elevation_of(t):
    return 8 if t.id == 119 else 0


def minimap_colour_of(t):
    if not t.ground_speed:
        return None
    return 24 if t.id != 107 else 40


def is_opaque(sprites):
    return all(all(s.pixels[i] == 255 for i in range(3, len(s.pixels), 4)) for s in sprites)


def item_attributes(t):
    attrs = bytearray()

    def flag(code):
        attrs.append(raw_code(code))

    def u16(code, value):
        attrs.extend(struct.pack("<BH", raw_code(code), value))

    if t.ground_speed:
        u16(GROUND, t.ground_speed)
    if t.priority == 2:
        flag(ON_BOTTOM)
    if t.priority == 3:
        flag(ON_TOP)
    if t.container:
        flag(CONTAINER)
    if t.stackable:
        flag(STACKABLE)
    if t.fluid:
        flag(FLUID)
    if t.blocking:
        flag(NOT_WALKABLE)
    if not t.moveable and not t.ground_speed:
        flag(NOT_MOVEABLE)
    if t.priority == 2:
        flag(BLOCK_PROJECTILE)
    if t.pickupable:
        flag(PICKUPABLE)
    if light_of(t):
        attrs.extend(struct.pack("<BHH", raw_code(LIGHT), *light_of(t)))
    if elevation_of(t):
        u16(ELEVATION, elevation_of(t))
    if minimap_colour_of(t) is not None:
        u16(MINIMAP_COLOR, minimap_colour_of(t))
    return bytes(attrs)


def frame_group(first_sprite, count, layers=1, pattern_x=1, pattern_y=1, phases=1):
    out = struct.pack("<BBBBBBB", 1, 1, layers, pattern_x, pattern_y, 1, phases)
    return out + b"".join(struct.pack("<H", first_sprite + i) for i in range(count))


def person_sprites():
    sprites = []
    skin = (230, 190, 150)
    for phase in range(3):
        step = (0, 2, -2)[phase]
        for direction in range(4):
            for layer in range(2):
                s = Sprite()
                head = (255, 0, 0) if layer else skin
                body = (0, 255, 0) if layer else (200, 200, 200)
                legs = (0, 0, 255) if layer else (160, 160, 160)
                feet = (255, 255, 0) if layer else (90, 60, 30)
                s.disc(16, 7, 5, head).rect(10, 12, 21, 21, body).rect(11, 22, 14, 27, legs).rect(17, 22, 20, 27, legs)
                s.rect(10 + step, 28, 14 + step, 30, feet).rect(17 - step, 28, 21 - step, 30, feet)
                if layer == 0:
                    ex, ey = (16, 20, 16, 12)[direction], (3, 7, 9, 7)[direction]
                    s.rect(ex - 1, ey - 1, ex, ey, (20, 20, 20))
                sprites.append(s)
    return sprites


def rat_sprites():
    sprites = []
    for phase in range(2):
        for direction in range(4):
            dx, dy = (0, 1, 0, -1)[direction], (-1, 0, 1, 0)[direction]
            s = Sprite().disc(16, 20, 6, (120, 110, 100)).disc(16 + dx * 7, 20 + dy * 7, 3, (150, 130, 120))
            s.disc(16 - dx * (8 + phase), 20 - dy * 8, 2, (200, 150, 150))
            sprites.append(s)
    return sprites


class Thing:
    """One thing type: its sprites are first_sprite onwards, layer fastest, then the x pattern
    (direction), then the phase; an outfit's phase 0 is the standing pose."""

    def __init__(self, id, first_sprite, layers=1, pattern_x=1, phases=1, item=None):
        self.id = id
        self.first_sprite = first_sprite
        self.layers = layers
        self.pattern_x = pattern_x
        self.phases = phases
        self.item = item

    @property
    def sprite_count(self):
        return self.layers * self.pattern_x * self.phases


class DataSet:
    """The things of each category (items, outfits, effects, missiles) and the sprites they use;
    sprite id n is sprites[n - 1]."""

    def __init__(self):
        self.sprites = []
        self.items, self.outfits, self.effects, self.missiles = [], [], [], []

    def add(self, things, id, sprites, **layout):
        things.append(Thing(id, len(self.sprites) + 1, **layout))
        self.sprites += sprites
        return things[-1]

    def sprites_of(self, thing):
        return self.sprites[thing.first_sprite - 1:thing.first_sprite - 1 + thing.sprite_count]


def data_set():
    d = DataSet()
    for item_id in range(100, max(ITEM_TYPES) + 1):
        t = ITEM_TYPES[item_id]
        d.add(d.items, item_id, [item_sprite(item_id)] * t.phases, phases=t.phases, item=t)
    d.add(d.outfits, OUTFIT_PERSON, person_sprites(), layers=2, pattern_x=4, phases=3)
    d.add(d.outfits, OUTFIT_RAT, rat_sprites(), pattern_x=4, phases=2)
    d.add(d.effects, 1, [Sprite().disc(16, 16, 9, (230, 40, 30)).disc(16, 16, 5, (255, 240, 200))])
    d.add(d.missiles, 1, [Sprite().disc(16, 16, 3, (230, 230, 230))])
    return d


def build(d=None):
    """(dat bytes, spr bytes)."""
    d = d or data_set()
    records = []
    for t in d.items:
        records.append(item_attributes(t.item) + b"\xFF" + frame_group(t.first_sprite, t.sprite_count, phases=t.phases))
    for t in d.outfits + d.effects + d.missiles:
        records.append(b"\xFF" + frame_group(t.first_sprite, t.sprite_count, layers=t.layers, pattern_x=t.pattern_x,
                                              phases=t.phases))
    dat = struct.pack("<IHHHH", SIGNATURE, d.items[-1].id, len(d.outfits), len(d.effects), len(d.missiles))
    dat += b"".join(records)

    spr = bytearray(struct.pack("<IH", SIGNATURE, len(d.sprites)))
    table = len(spr)
    spr += bytes(4 * len(d.sprites))
    for index, sprite in enumerate(d.sprites):
        struct.pack_into("<I", spr, table + 4 * index, len(spr))
        data = sprite.runs()
        spr += b"\xFF\x00\xFF" + struct.pack("<H", len(data)) + data
    return dat, bytes(spr)


def files(d=None):
    """{relative path: bytes} of both sets, as main writes them."""
    from . import assetgen  # here: assetgen reads this module's helpers

    d = d or data_set()
    dat, spr = build(d)
    out = {"worldthings/things.dat": dat, "worldthings/things.spr": spr}
    out.update(("worldassets/" + name, data) for name, data in assetgen.build(d).items())
    return out


def main(argv):
    if len(argv) != 1:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    for name, data in files().items():
        path = os.path.join(argv[0], name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

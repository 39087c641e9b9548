"""Writers of the server messages the test world sends, shaped by the client version and its
game features."""

from .wire import Writer
from .world import Creature

# The client's view around the player: columns left and right, rows above and below.
RANGE_LEFT, RANGE_TOP, RANGE_RIGHT, RANGE_BOTTOM = 8, 6, 9, 7
VIEW_WIDTH = RANGE_LEFT + RANGE_RIGHT + 1
VIEW_HEIGHT = RANGE_TOP + RANGE_BOTTOM + 1
SEA_FLOOR = 7
UNDERGROUND_RANGE = 2
MAX_Z = 15
TILE_END = 0xFF00
MAX_THINGS_PER_TILE = 10


def in_view(center, pos):
    """Whether pos lies in the area the client at center holds (its own floor only)."""
    return (pos[2] == center[2] and center[0] - RANGE_LEFT <= pos[0] <= center[0] + RANGE_RIGHT
            and center[1] - RANGE_TOP <= pos[1] <= center[1] + RANGE_BOTTOM)


class MessageWriter:
    """Writes things, creatures and map areas for one client; remembers which creatures that
    client knows, so that a creature is described in full once and by id afterwards."""

    def __init__(self, version, world):
        self.v = version
        self.world = world
        self.known = set()

    # Shared records.
    def item(self, w, item):
        t = item.type
        w.u16(item.id)
        if self.v.has(41) and self.v.version < 1281:
            w.u8(0xFF)
        if t.has_count:
            if self.v.has(104):
                w.u16(item.count)
            else:
                w.u8(min(item.count, 0xFF))

    def outfit(self, w, outfit):
        if self.v.has(42):
            w.u16(outfit.look_type)
        else:
            w.u8(outfit.look_type)
        if outfit.look_type:
            w.u8(outfit.head).u8(outfit.body).u8(outfit.legs).u8(outfit.feet)
            if self.v.has(44):
                w.u8(outfit.addons)
        else:
            w.u16(0)
        if self.v.has(12):
            w.u16(outfit.mount)
            if self.v.version >= 1281 and outfit.mount:
                w.u8(0).u8(0).u8(0).u8(0)

    def creature(self, w, creature):
        v = self.v.version
        known = creature.id in self.known
        if known:
            w.u16(98).u32(creature.id)
        else:
            w.u16(97).u32(0).u32(creature.id)
            if v >= 910:
                w.u8(creature.kind)
            w.string(creature.name)
            self.known.add(creature.id)
        w.u8(creature.health).u8(creature.direction)
        self.outfit(w, creature.outfit)
        w.u8(0).u8(215)  # light intensity and colour
        w.u16(creature.speed)
        if v >= 1281:
            w.u8(0)  # no icons
        w.u8(0).u8(0)  # skull, shield
        if self.v.has(14) and not known:
            w.u8(0)  # emblem
        kind = creature.kind if self.v.has(41) else 0
        if self.v.has(41):
            w.u8(kind)
        if v >= 1281 and kind == 0:
            w.u8(0)  # vocation
        if self.v.has(54):
            w.u8(0)  # icon
        if self.v.has(41):
            w.u8(255)  # no mark
            if v < 1281:
                w.u16(0)
        if v >= 1281:
            w.u8(0)
        if v >= 854:
            w.u8(1)  # unpassable

    def creature_turn(self, w, creature):
        w.u16(99).u32(creature.id).u8(creature.direction)
        if self.v.version >= 953:
            w.u8(1)

    def thing(self, w, thing):
        if isinstance(thing, Creature):
            self.creature(w, thing)
        else:
            self.item(w, thing)

    # Map areas.
    def _tile_things(self, w, tile):
        for thing in tile.things[:MAX_THINGS_PER_TILE]:
            self.thing(w, thing)

    def floor_tiles(self, w, x, y, z, width, height, offset, skip):
        for nx in range(width):
            for ny in range(height):
                tile = self.world.tile((x + nx + offset, y + ny + offset, z))
                if tile is not None and tile.things:
                    if skip >= 0:
                        w.u16(TILE_END | skip)
                    skip = 0
                    self._tile_things(w, tile)
                else:
                    skip += 1
                    if skip == 0xFF:
                        w.u16(TILE_END | 0xFF)
                        skip = -1
        return skip

    def area(self, w, x, y, z, width, height):
        """The tile streams of the floors the client reads for an area of floor z."""
        if z > SEA_FLOOR:
            floors = range(z - UNDERGROUND_RANGE, min(z + UNDERGROUND_RANGE, MAX_Z) + 1)
        else:
            floors = range(SEA_FLOOR, -1, -1)
        skip = -1
        for nz in floors:
            skip = self.floor_tiles(w, x, y, nz, width, height, z - nz, skip)
        if skip >= 0:
            w.u16(TILE_END | skip)

    def map_description(self, center):
        w = Writer().u8(0x64).position(center)
        self.area(w, center[0] - RANGE_LEFT, center[1] - RANGE_TOP, center[2], VIEW_WIDTH, VIEW_HEIGHT)
        return w.bytes()

    def map_slice(self, direction, base):
        """The row or column that comes into view when the view moves one square from base."""
        x, y, z = base
        if direction == 0:
            w = Writer().u8(0x65)
            area = (x - RANGE_LEFT, y - 1 - RANGE_TOP, z, VIEW_WIDTH, 1)
        elif direction == 1:
            w = Writer().u8(0x66)
            area = (x + 1 + RANGE_RIGHT, y - RANGE_TOP, z, 1, VIEW_HEIGHT)
        elif direction == 2:
            w = Writer().u8(0x67)
            area = (x - RANGE_LEFT, y + 1 + RANGE_BOTTOM, z, VIEW_WIDTH, 1)
        else:
            w = Writer().u8(0x68)
            area = (x - 1 - RANGE_LEFT, y - RANGE_TOP, z, 1, VIEW_HEIGHT)
        if self.v.has(31):
            w.position(base)
        self.area(w, *area)
        return w.bytes()

    # Single changes.
    def add_thing(self, pos, stackpos, thing):
        w = Writer().u8(0x6A).position(pos)
        if self.v.has(124):
            w.u8(stackpos)
        self.thing(w, thing)
        return w.bytes()

    def remove_thing(self, pos, stackpos):
        return Writer().u8(0x6C).position(pos).u8(stackpos).bytes()

    def remove_creature(self, creature):
        self.known.discard(creature.id)
        return Writer().u8(0x6C).u16(0xFFFF).u32(creature.id).bytes()

    def move_creature(self, creature, destination):
        return Writer().u8(0x6D).u16(0xFFFF).u32(creature.id).position(destination).bytes()

    def turn_creature(self, creature):
        w = Writer().u8(0x6B).u16(0xFFFF).u32(creature.id)
        self.creature_turn(w, creature)
        return w.bytes()

    def creature_health(self, creature):
        return Writer().u8(0x8C).u32(creature.id).u8(creature.health).bytes()

    def creature_outfit(self, creature):
        w = Writer().u8(0x8E).u32(creature.id)
        self.outfit(w, creature.outfit)
        return w.bytes()

    def talk(self, statement, creature, mode, text):
        w = Writer().u8(0xAA)
        if self.v.has(45):
            w.u32(statement)
        w.string(creature.name)
        if self.v.has(45) and statement and self.v.version >= 1281:
            w.u8(0)
        if self.v.has(46):
            w.u16(1 if creature.kind != 1 else 0)
        w.u8(self.v.mode_code(mode)).position(creature.pos).string(text)
        return w.bytes()

    def text_message(self, mode, text):
        return Writer().u8(0xB4).u8(self.v.mode_code(mode)).string(text).bytes()

    def cancel_walk(self, direction):
        return Writer().u8(0xB5).u8(direction).bytes()

    # Containers.
    def open_container(self, cid, item, has_parent=False):
        w = Writer().u8(0x6E).u8(cid)
        self.item(w, item)
        w.string(item.type.name).u8(item.type.capacity).u8(1 if has_parent else 0)
        if self.v.version >= 1281:
            w.u8(0)
        if self.v.has(40):
            w.u8(1).u8(0).u16(len(item.contents)).u16(0)
        w.u8(len(item.contents))
        for content in item.contents:
            self.item(w, content)
        if self.v.version >= 1340:
            w.u8(0).u8(0)
        return w.bytes()

    def close_container(self, cid):
        return Writer().u8(0x6F).u8(cid).bytes()

    def container_add(self, cid, slot, item):
        w = Writer().u8(0x70).u8(cid)
        if self.v.has(40):
            w.u16(slot)
        self.item(w, item)
        return w.bytes()

    def container_remove(self, cid, slot):
        w = Writer().u8(0x72).u8(cid)
        if self.v.has(40):
            w.u16(slot).u16(0)
        else:
            w.u8(slot)
        return w.bytes()

"""The bestiary and bosstiary messages the player asks for with a command."""

from . import command
from ..wire import Writer

# Bestiary classes: (name, creatures, unlocked).
CLASSES = (("Amphibic", 10, 2), ("Bird", 4, 0))
# Creatures of a class: (race id, level, occurrence).
OVERVIEW = ((5, 0, 0), (9, 3, 2))
# Bosses: (race id, category, kills).
BOSSES = ((1200, 0, 3), (1201, 2, 40))


def races():
    w = Writer().u8(0xD5).u16(len(CLASSES))
    for name, count, unlocked in CLASSES:
        w.string(name).u16(count).u16(unlocked)
    return w.bytes()


def overview(v):
    w = Writer().u8(0xD6).string("Bird").u16(len(OVERVIEW))
    for race, level, occurrence in OVERVIEW:
        w.u16(race).u8(level)
        if level:
            w.u8(occurrence)
        if v.version >= 1340:
            w.u16(0)
    if v.version >= 1340:
        w.u16(0)
    return w.bytes()


def monster(v):
    """A creature at level 4: the loot list, its combat values, elements and location."""
    w = Writer().u8(0xD7).u16(9).string("Bird").u8(4)
    if v.version >= 1340:
        w.u16(0).u16(0)
    w.u32(30).u16(25).u16(250).u16(500).u8(1).u8(2)
    w.u8(2).u16(115).u8(1).u8(0).string("torch").u8(1).u16(0).u8(3).u8(0)
    w.u16(15).u8(1).u8(0).u32(120).u32(90).u16(200).u16(5).double(1.5, 2)
    w.u8(2).u8(0).u16(100).u8(1).u16(80).u16(1).string("Forests")
    if v.version < 1410:
        w.u8(0).u8(0)
    return w.bytes()


def charms(v):
    """Two charms, one of them assigned to a creature."""
    w = Writer().u8(0xD8)
    if v.version >= 1410:
        w.u64(1 << 33).u8(2).u8(1).u8(1).u8(1).u16(9).u32(1000).u8(2).u8(0).u8(0).u8(3)
        return w.u16(1).u32(9).bytes()
    w.u32(350).u8(2)
    w.u8(1).string("Wound").string("Wounds the creature.").u8(0).u16(600).u8(1).u8(1).u16(9).u32(1000)
    w.u8(2).string("Enflame").string("Burns the creature.").u8(0).u16(1000).u8(0).u8(0)
    return w.u8(0).u16(1).u16(9).bytes()


def bosstiary(v):
    w = Writer().u8(0x73).u16(len(BOSSES))
    for race, category, kills in BOSSES:
        w.u32(race).u8(category).u32(kills).u8(0)
        if v.version >= 1320:
            w.u8(0)
    return w.bytes()


def boss_slots():
    """Slot one holds a boss, slot two is unlocked and empty, today's slot is locked."""
    w = Writer().u8(0x62).u32(1500).u32(2500).u16(25).u16(26)
    w.u8(1).u32(1201).u8(2).u32(40).u16(50).u8(10).u8(1).u32(20000).u8(0)
    w.u8(1).u32(0)
    w.u8(0).u32(1200)
    return w.u8(1).u16(len(BOSSES)).u32(1200).u8(0).u32(1201).u8(2).bytes()


def boss_cooldowns():
    return Writer().u8(0xBD).u16(1).u32(1201).u64(1700000000).bytes()


@command("!bestiary")
def bestiary(out, world, player):
    """The classes, one class's creatures, a creature's page, the charms, and the two messages of
    the group that are read and dropped."""
    v = out.v
    return [races(), overview(v), monster(v), charms(v), Writer().u8(0x61).raw(bytes(36)).bytes(),
            Writer().u8(0x63).u32(3).raw(b"abc").bytes()]


@command("!bosstiary")
def bosses(out, world, player):
    """The boss list, the boss slots and the boss cooldowns."""
    return [bosstiary(out.v), boss_slots(), boss_cooldowns()]

"""The analyzer, tracker, highscore and client-event messages the player asks for with a command."""

from . import command
from ..wire import Writer
from ..world import Item

# Party members: (creature id, highlight, loot, supply, damage, healing).
PARTY = ((0x10000001, 1, 15000, 3000, 250000, 1 << 33),)
# Highscore worlds after the first (dropped) one, categories and entries.
WORLDS = ((1, "Testworld"),)
CATEGORIES = ((1, "Experience Points"), (2, "Magic Level"))
ENTRIES = ((1, "Player", "", 1, "Testworld", 80, 1, 1234567),)
TRACKED_ITEM = 120


def party_analyzer():
    w = Writer().u8(0x2B).u32(60).u32(0).u8(0).u8(len(PARTY))
    for member, highlight, loot, supply, damage, healing in PARTY:
        w.u32(member).u8(highlight).u64(loot).u64(supply).u64(damage).u64(healing)
    w.u8(1).u8(len(PARTY))
    for member, *_ in PARTY:
        w.u32(member).string("Player")
    return w.bytes()


def imbuement_tracker(out):
    """One tracked item with one of its two slots imbued."""
    w = Writer().u8(0x5D).u8(1).u8(6)
    out.item(w, Item(TRACKED_ITEM))
    return w.u8(2).u8(1).string("Powerful Strike").u16(3).u32(72000).u8(1).u8(0).bytes()


def highscores():
    w = Writer().u8(0xB1).u8(0).u8(0).string("Testworld").string("").u8(0).u8(0)
    w.u8(len(WORLDS) + 1).u32(0).string("All Worlds")
    for world_id, name in WORLDS:
        w.u32(world_id).string(name)
    w.u32(0).u8(len(CATEGORIES))
    for category, name in CATEGORIES:
        w.u8(category).string(name)
    w.u8(0).u16(1).u16(1).u8(len(ENTRIES))
    for rank, name, title, vocation, world, level, highlight, points in ENTRIES:
        w.u32(rank).string(name).string(title).u8(vocation).string(world).u16(level).u8(highlight).u64(points)
    return w.u32(1700000000).bytes()


@command("!analyzer")
def analyzer(out, world, player):
    """The party analyzer, the imbuement and impact trackers, passive data, the supply stash flag,
    the monk's harmony, and the messages read only to be skipped."""
    v = out.v
    stash = Writer().u8(0x2A).u8(1)
    if v.version >= 1220:
        stash.u8(0)
    return [party_analyzer(), imbuement_tracker(out), Writer().u8(0xCC).u8(2).u32(150).u8(1).string("Dragon").bytes(),
            Writer().u8(0x5E).u8(0).u8(0).u32(10).u32(20).u8(1).bytes(), stash.bytes(),
            Writer().u8(0xC1).u8(0).u8(3).bytes(), Writer().u8(0xC3).u32(0).u8(0).u8(0).bytes(),
            Writer().u8(0xC6).u32(0).raw(bytes(7)).u32(0).u16(0).bytes(), Writer().u8(0xC7).u16(0).bytes()]


@command("!highscores")
def highscores_page(out, world, player):
    """One page of the highscores: from 1310 (the opcode is another message before)."""
    if out.v.version < 1310:
        return []
    return [highscores()]


@command("!clientevent")
def client_event(out, world, player):
    """Asks for a screenshot: below 1521 a single byte."""
    return [Writer().u8(0x75).u8(1).bytes()]

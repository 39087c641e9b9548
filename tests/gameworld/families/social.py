"""The social messages the player asks for with a command."""

from ..wire import Writer
from ..items import OUTFIT_RAT
from ..world import Item, Outfit
from . import command

# The item the text is written on: any item the client knows.
WRITTEN_ITEM = 120
# Servers of this protocol send the exiva options, the trackers and the unjustified points from
# these versions on.
EXIVA_VERSION = 1200
TRACKER_VERSION = 1200


@command("!vip")
def vip(out, world, player):
    return [out.vip_add(0x10000001, "Friend", True, "an old friend", 1, True)]


@command("!write")
def write(out, world, player):
    """A book to write in, a house list to edit and a modal dialog."""
    v = out.v
    text = Writer().u8(0x96).u32(1)
    if v.version >= 1010 or v.has(101):
        out.item(text, Item(WRITTEN_ITEM))
    else:
        text.u16(WRITTEN_ITEM)
    text.u16(512).string("Once upon a time").string(player.name)
    if v.version >= 1281:
        text.u8(0)
    if v.has(51):
        text.string("today")
    edit_list = Writer().u8(0x97).u8(1).u32(2).string("Friend\nNeighbour")
    dialog = Writer().u8(0xFA).u32(3).string("Travel").string("Where to?")
    dialog.u8(2).string("Go").u8(1).string("Stay").u8(2)
    dialog.u8(2).string("North").u8(1).string("South").u8(2)
    dialog.u8(2).u8(1).u8(1)
    return [text.bytes(), edit_list.bytes(), dialog.bytes()]


@command("!outfit")
def outfit(out, world, player):
    return [out.outfit_window(player.outfit)]


@command("!pvp")
def pvp(out, world, player):
    """Unjustified points (read by the client only with their feature) and open PvP situations."""
    points = Writer().u8(0xB7).u8(1).u8(2).u8(0).u8(6).u8(0).u8(10).u8(0)
    return [points.bytes(), Writer().u8(0xB8).u8(1).bytes()]


@command("!exiva")
def exiva(out, world, player):
    if out.v.version < EXIVA_VERSION:
        return []
    w = Writer().u8(0xCA).u8(1).u8(0).u8(0).u8(1).u8(0).u8(0)
    for names in (["Friend"], [], [], ["Enemy"]):
        w.u16(len(names))
        for name in names:
            w.string(name)
    return [w.bytes()]


@command("!trackers")
def trackers(out, world, player):
    v = out.v
    if v.version < TRACKER_VERSION:
        return []
    cyclopedia = Writer().u8(0xB9)
    if v.version >= 1320:
        cyclopedia.u8(0)
    cyclopedia.u8(1).u16(1).u32(2).u16(3).u16(4).u16(5).u8(0)
    loot = Writer().u8(0xCF)
    out.item(loot, Item(122, count=3))
    loot.string("apple")
    quests = Writer().u8(0xD0).u8(1).u8(5).u8(1).u16(1)
    if v.version >= 1410:
        quests.u16(0)
    quests.string("The Rat").string("Kill rats").string("0/5")
    update = Writer().u8(0xD0).u8(0)
    if v.version >= 1410:
        update.u16(0)
    update.u16(1)
    if v.version >= 1410:
        update.string("The Rat")
    update.string("Kill rats").string("1/5")
    kill = Writer().u8(0xD1).string("rat")
    out.outfit(kill, Outfit(OUTFIT_RAT), mount=False)
    kill.u8(1)
    out.item(kill, Item(122, count=1))
    return [cyclopedia.bytes(), Writer().u8(0xCE).u16(116).bytes(), loot.bytes(), quests.bytes(), update.bytes(), kill.bytes()]

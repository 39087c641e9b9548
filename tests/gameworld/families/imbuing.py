"""The imbuing window's messages the player asks for with a command."""

from . import command
from ..items import item_type
from ..wire import Writer

SWORD = 120
# The imbuements on offer: (id, name, description, group, group index, image, duration,
# premium, sources (item, text, count), cost, success rate, protection cost).
IMBUEMENTS = ((1, "Basic Vampirism", "leech", "Basic", 0, 13, 72000, 0, ((122, "apples", 25),), 5000, 90, 10000),
              (2, "Powerful Strike", "critical hits", "Powerful", 2, 20, 72000, 1, ((113, "coins", 10),), 25000, 100, 0))
# The window's items the player has: (item id, count).
NEEDED_ITEMS = ((122, 25), (113, 3))


def imbuement(out, w, info):
    imbuement_id, name, text, group, group_index, image, duration, premium, sources, cost, rate, protection = info
    w.u32(imbuement_id).string(name).string(text)
    if out.v.version >= 1510:
        w.u8(group_index)
    else:
        w.string(group)
    w.u16(image).u32(duration)
    if out.v.version < 1510:
        w.u8(premium)
    w.u8(len(sources))
    for item_id, source_text, count in sources:
        w.u16(item_id).string(source_text).u16(count)
    w.u32(cost)
    if out.v.version < 1510:
        w.u8(rate).u32(protection)


def offer(out, w):
    w.u16(len(IMBUEMENTS))
    for info in IMBUEMENTS:
        imbuement(out, w, info)
    w.u32(len(NEEDED_ITEMS))
    for item_id, count in NEEDED_ITEMS:
        w.u16(item_id).u16(count)


def item_window(out):
    """The window on a sword with two slots, the first imbued."""
    w = Writer().u8(0xEB)
    if out.v.version >= 1510:
        w.u8(1).u8(0)
    w.u16(SWORD)
    if item_type(SWORD).classification:
        w.u8(0)  # tier
    w.u8(2).u8(1)
    imbuement(out, w, IMBUEMENTS[0])
    w.u32(3600).u32(0)
    w.u8(0)
    offer(out, w)
    return w.bytes()


@command("!imbue")
def imbue(out, world, player):
    """The window on an item, then its closing."""
    return [item_window(out), b"\xec"]

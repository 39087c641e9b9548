"""The market and trade messages the player asks for with a command."""

from . import command
from ..wire import Writer
from ..world import Item

SWORD, SHIELD, APPLE = 120, 121, 122
# Items the player can offer: (id, count). None of the test world's types has tiers.
DEPOT = ((SWORD, 1), (APPLE, 20))
# Offers of a browse: (time, counter, amount, price, player).
OFFERS = ((1700000000, 1, 1, 1500, "Seller"), (1700000050, 2, 3, 1200, "Trader"))
# Statistics entries: (transactions, total, highest, lowest).
STATISTICS = ((4, 6000, 1600, 1400),)
# NPC trade list: (id, name, weight, buy price, sell price), None where it does not sell; the
# player's money and goods.
NPC_OFFERS = ((SWORD, "sword", 3500, 400, None), (APPLE, "apple", 150, 5, 2))
MONEY, GOODS = 1234, ((SWORD, 1), (APPLE, 20))


def _price(w, v, value):
    return w.u64(value) if v.version >= 1281 else w.u32(value)


def market_enter(v):
    w = Writer().u8(0xF6)
    if v.version < 1281:
        w.u64(50000) if v.version >= 981 else w.u32(50000)
        if v.version < 950:
            w.u8(1)
    w.u8(len(OFFERS)).u16(len(DEPOT))
    for item_id, count in DEPOT:
        w.u16(item_id).u16(count)
    return w.bytes()


def _description_count(v):
    for since, count in ((1510, 26), (1500, 25), (1282, 23), (1270, 22), (1100, 17)):
        if v.version >= since:
            return count
    return 15


def market_detail(v):
    w = Writer().u8(0xF8).u16(SWORD)
    for index in range(1, _description_count(v) + 1):
        w.string("Armor 3" if index == 1 else "")
    for _ in range(2):
        w.u8(len(STATISTICS))
        for transactions, total, highest, lowest in STATISTICS:
            w.u32(transactions)
            for value in (total, highest, lowest):
                _price(w, v, value)
    return w.bytes()


def market_browse(v, own):
    """A browse of one item (offers name their players), or of the player's own offers (each
    names its item and has a state)."""
    w = Writer().u8(0xF9)
    if v.version < 1281:
        w.u16(0xFFFF if own else SWORD)
    elif own:
        w.u8(1)
    else:
        w.u8(3).u16(SWORD)
    for offers in (OFFERS[:1], OFFERS[1:]):
        w.u32(len(offers))
        for time, counter, amount, price, name in offers:
            w.u32(time).u16(counter)
            if own:
                w.u16(SWORD)
            w.u16(amount)
            _price(w, v, price)
            if own:
                w.u8(0)
            else:
                w.string(name)
    return w.bytes()


@command("!market")
def market(out, world, player):
    """Entering the market, an item's details and two browse results."""
    v = out.v
    return [market_enter(v), market_detail(v), market_browse(v, False), market_browse(v, True)]


def trade_offer(out, opcode, name, items):
    w = Writer().u8(opcode).string(name).u8(len(items))
    for item in items:
        out.item(w, item)
    return w.bytes()


def inventory_counts(v):
    """The counts of the player's items (0xF5): id, tier, count."""
    w = Writer().u8(0xF5).u16(len(DEPOT))
    for item_id, count in DEPOT:
        w.u16(item_id).u8(0)
        if v.version < 1500:
            w.u16(count)
        elif count < 0x40:
            w.u8(count)  # from 15.00 the count takes one, two or four bytes
        elif count < 0x4000:
            w.u8(0x40 | count >> 8).u8(count & 0xFF)
        else:
            w.u8(0x80).u8(count >> 16 & 0xFF).u8(count >> 8 & 0xFF).u8(count & 0xFF)
    return w.bytes()


@command("!trade")
def trade(out, world, player):
    """An NPC's trade window with the player's goods, a trade with another player from both sides,
    both closed, and the inventory counts (from 1281)."""
    v = out.v
    payloads = [out.npc_trade("Trader", NPC_OFFERS), out.player_goods(MONEY, GOODS),
                trade_offer(out, 0x7D, "Player", [Item(SWORD)]),
                trade_offer(out, 0x7E, "Friend", [Item(SHIELD), Item(APPLE, 5)]),
                b"\x7f", b"\x7c"]
    if v.version >= 1281:
        payloads.append(inventory_counts(v))
    return payloads

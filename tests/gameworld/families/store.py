"""The store messages the player asks for with a command."""

from . import command
from ..wire import Writer

# Coins, transferable coins, tournament coins (from 1281), forge coins (feature 92).
BALANCES = (250, 100, 7, 3)
# (name, parent, icons)
CATEGORIES = (("Premium Time", "", ("premium.png",)), ("Boosts", "", ("boosts.png",)),
              ("XP Boosts", "Boosts", ("xp.png",)))
HISTORY = ((1700000000, 0, 250, "Premium Time"), (1700000100, 1, -25, "Gift to a friend"))


def balances(v):
    """The coin balance fields that 0xDF carries (and 0xFB up to 1100), updating."""
    w = Writer().u8(1).u32(BALANCES[0]).u32(BALANCES[1])
    if v.version >= 1281:
        w.u32(BALANCES[2])
    if v.has(92):
        w.u32(BALANCES[3])
    return w


def coin_update(v):
    """0xF2: one dropped byte below 1291, else the coins after two dropped bytes."""
    if v.version < 1291:
        return Writer().u8(0xF2).u8(1).bytes()
    w = Writer().u8(0xF2).u8(1).u16(0).u32(BALANCES[0]).u32(BALANCES[1]).u32(0)
    if v.has(92):
        w.u32(0)
    return w.bytes()


def categories(v):
    w = Writer().u8(0xFB)
    if v.version <= 1100:
        w.raw(balances(v).bytes())
    w.u16(len(CATEGORIES))
    for name, parent, icons in CATEGORIES:
        w.string(name)
        if v.version <= 1290:
            w.string("")
        if v.has(74):
            w.u8(0)
        w.u8(len(icons))
        for icon in icons:
            w.string(icon)
        w.string(parent)
    if v.version >= 1332:
        w.u16(0)
    return w.bytes()


def page_header(v, name):
    w = Writer().string(name).u32(0).u8(0).u8(1).string("Most Popular").u16(0)
    if v.version >= 1310:
        w.u16(1).string("You cannot buy this.")
    return w


def home_page(v):
    """The home page (from 1291): an item offer, a disabled mount offer and one banner."""
    w = Writer().u8(0xFC).raw(page_header(v, "Home").bytes()).u16(2)
    for name, offer_id, disabled, look in (("Sword", 1, False, Writer().u8(3).u16(120)),
                                           ("War Horse", 2, True, Writer().u8(1).u16(17))):
        w.string(name).u8(0).u32(offer_id).u16(0).u32(500).u8(0)
        if disabled:
            w.u8(1).u8(0)
            if v.version >= 1300:
                w.u16(0)
            else:
                w.string("You cannot buy this.")
        else:
            w.u8(0)
        w.u8(0).raw(look.bytes()).u8(0).u16(0).u16(10).u32(0).u8(0).u16(0)
    return w.u8(1).string("banner.png").u8(0).u32(1).u8(0).u8(0).u8(10).bytes()


def product_page(v, name="Boosts"):
    """A page of ordinary offers in the layout of the version."""
    w = Writer().u8(0xFC)
    if v.version < 1291:
        w.string(name).u16(1)
        # State 0 and enabled: no end time and no reason follow.
        w.u32(1).string("XP Boost").string("More experience for an hour.").u32(30).u8(0).u8(0)
        w.u8(1).string("xp.png")
        w.u16(1).string("XP Boost").string("An hour.").u8(1).string("xp.png").string("Boosts")
        return w.bytes()
    w.raw(page_header(v, name).bytes()).u16(1)
    w.string("XP Boost").u8(1)
    w.u32(1).u16(1).u32(30).u8(0).u8(0).u8(0)  # one sub-offer, enabled, state 0
    w.u8(0).string("xp.png").u8(0)
    if v.version >= 1311:
        w.u16(0)
    else:
        w.string("")
    w.u16(5).u32(0).u8(0).u16(0)
    if name == "Search":
        w.u8(0)
    return w.bytes()


def history(v):
    w = Writer().u8(0xFD)
    if v.version >= 1097:
        w.u32(0).u32(1)
    else:
        w.u16(0).u8(1)
    w.u8(len(HISTORY))
    for time, kind, amount, text in HISTORY:
        if v.version >= 1291:
            w.u32(0)
        w.u32(time).u8(kind).u32(amount & 0xFFFFFFFF)
        if v.version >= 1291:
            w.u8(0)
        w.string(text)
        if v.version >= 1291:
            w.u8(0)
    return w.bytes()


def purchase_status(v):
    w = Writer().u8(0xFE).u8(0).string("You have bought XP Boost.")
    if v.version <= 1290:
        w.u32(BALANCES[0]).u32(BALANCES[1])
    return w.bytes()


@command("!store")
def store(out, world, player):
    """Every store message of the version: balances, the tree, the pages, the history, a purchase,
    an error, an offer's description and the ignored message."""
    v = out.v
    pages = [product_page(v)] if v.version < 1291 else [home_page(v), product_page(v), product_page(v, "Search")]
    return ([Writer().u8(0xDF).raw(balances(v).bytes()).bytes(), coin_update(v), categories(v)] + pages
            + [history(v), purchase_status(v),
               Writer().u8(0xE0).u8(1).string("The store is closed.").bytes(),
               Writer().u8(0xEA).u32(1).string("More experience for an hour.").bytes(),
               Writer().u8(0xE1).u32(0).u8(0).bytes()])

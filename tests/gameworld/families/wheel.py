"""The wheel, weapon proficiency and blessing messages the player asks for with a command."""

from . import command
from ..wire import Writer

WHEEL_SLOTS = 36
# Points invested in the first slots; the rest hold none.
INVESTED = (5, 3, 0, 1)
# Revealed gems: (id, locked, domain, type, lesser, regular, supreme); the type decides which
# bonuses are on the wire.
GEMS = ((1, 0, 0, 0, 3, 0, 0), (2, 1, 1, 1, 4, 5, 0), (3, 0, 2, 2, 6, 7, 8))
# The proficiency of a sword: item, experience, (perk, level) entries.
PROFICIENCY = (3264, 1500, ((0, 1), (1, 2)))
# The blessing dialog: (bit, held, from the store) per blessing, the nine loss and state values,
# and the history (time, colour, text).
BLESSINGS = ((1, 1, 0), (2, 0, 0), (4, 1, 1))
BLESS_VALUES = (1, 0, 10, 20, 30, 40, 50, 0, 1)
BLESS_HISTORY = ((1700000000, 0, "Bought the Spiritual Shielding"),)


def destiny_wheel(out, player):
    """The wheel of the player, as a server of the client's version writes it."""
    v = out.v
    w = Writer().u8(0x5F).u32(player.id).u8(1).u8(0).u8(1).u16(10).u16(2)
    for slot in range(WHEEL_SLOTS):
        w.u16(INVESTED[slot] if slot < len(INVESTED) else 0)
    w.u16(1).u16(7)  # one scroll
    if v.has(130):
        w.u8(0)  # no monk quest
    if v.has(134):
        w.u16(0)
    w.u8(1).u16(3)  # the third gem is active
    w.u16(len(GEMS))
    for gem_id, locked, domain, kind, lesser, regular, supreme in GEMS:
        w.u16(gem_id).u8(locked).u8(domain).u8(kind).u8(lesser)
        if kind >= 1:
            w.u8(regular)
        if kind >= 2:
            w.u8(supreme)
    w.u8(1).u8(0).u8(2)  # basic upgrades
    w.u8(0)  # no supreme upgrades
    return w.bytes()


def weapon_proficiency():
    item_id, experience, entries = PROFICIENCY
    w = Writer().u8(0xC4).u16(item_id).u32(experience).u8(len(entries))
    for first, second in entries:
        w.u8(first).u8(second)
    return w.bytes()


def proficiency_experience():
    item_id, experience, _ = PROFICIENCY
    return Writer().u8(0x5C).u16(item_id).u32(experience + 10).u8(1).bytes()


def bless_dialog():
    w = Writer().u8(0x9B).u8(len(BLESSINGS))
    for bit, held, store in BLESSINGS:
        w.u16(bit).u8(held).u8(store)
    for value in BLESS_VALUES:
        w.u8(value)
    w.u8(len(BLESS_HISTORY))
    for created_at, colour, text in BLESS_HISTORY:
        w.u32(created_at).u8(colour).string(text)
    return w.bytes()


@command("!wheel")
def wheel(out, world, player):
    return [destiny_wheel(out, player)]


@command("!proficiency")
def proficiency(out, world, player):
    return [weapon_proficiency(), proficiency_experience()]


@command("!bless")
def bless(out, world, player):
    return [bless_dialog()]

"""The prey messages the player asks for with a command."""

from . import command
from ..items import OUTFIT_PERSON, OUTFIT_RAT
from ..wire import Writer
from ..world import Outfit

SLOT = 0
# Monsters of the selection: (name, outfit).
MONSTERS = (("Rat", Outfit(OUTFIT_RAT)), ("Hunter", Outfit(OUTFIT_PERSON, 10, 20, 30, 40, 1)))
RACE_IDS = (21, 35, 1200)
BONUS = (1, 25, 4)  # type, value, grade
TIME_LEFT = 7200
FREE_REROLL_IN = 1200
REROLL_PRICE = 150000


def trailer(out, w):
    """The time until the free reroll: 16-bit below 1150, else 32-bit and a byte."""
    if out.v.version < 1150:
        return w.u16(FREE_REROLL_IN)
    return w.u32(FREE_REROLL_IN).u8(0)


def monster(out, w, name, outfit):
    w.string(name)
    out.outfit(w, outfit, mount=False)


def monster_list(out, w):
    w.u8(len(MONSTERS))
    for name, outfit in MONSTERS:
        monster(out, w, name, outfit)


def slot(state):
    return Writer().u8(0xE8).u8(SLOT).u8(state)


def prey_slots(out):
    """One message per slot state: locked, inactive, active, selection, selection with a changed
    monster, list selection and wildcard selection."""
    locked = slot(0).u8(1)
    inactive = slot(1)
    active = slot(2)
    monster(out, active, *MONSTERS[1])
    active.u8(BONUS[0]).u16(BONUS[1]).u8(BONUS[2]).u16(TIME_LEFT)
    selection = slot(3)
    monster_list(out, selection)
    change = slot(4).u8(BONUS[0]).u16(BONUS[1]).u8(BONUS[2])
    monster_list(out, change)
    race_list = slot(5).u16(len(RACE_IDS))
    wildcard = slot(6).u8(0).u16(0).u8(0).u16(len(RACE_IDS))
    for w in (race_list, wildcard):
        for race_id in RACE_IDS:
            w.u16(race_id)
    return [trailer(out, w).bytes() for w in (locked, inactive, active, selection, change, race_list, wildcard)]


def reroll_price(out):
    w = Writer().u8(0xE9).u32(REROLL_PRICE)
    if out.v.version >= 1230:
        w.u8(0).u8(0)
        if not out.v.has(134):
            w.u32(0).u32(0).u8(0).u8(0)
    return w.bytes()


def free_rerolls(out):
    if out.v.has(97):
        return Writer().u8(0xE6).u32(0).bytes()
    return Writer().u8(0xE6).u8(SLOT).u16(FREE_REROLL_IN).bytes()


@command("!prey")
def prey(out, world, player):
    """Every slot state, the free rerolls, the time left and the reroll price."""
    return prey_slots(out) + [free_rerolls(out), Writer().u8(0xE7).u8(SLOT).u16(TIME_LEFT).bytes(), reroll_price(out)]

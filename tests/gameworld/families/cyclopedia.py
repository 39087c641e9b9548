"""The inspection and cyclopedia character messages the player asks for with a command. Servers of
this protocol send them from 12.00 on; older clients have no such windows."""

from ..items import item_type
from ..wire import Writer
from ..world import Item, player_outfit
from . import command

FIRST_VERSION = 1200
SWORD = 120
# Inventory slot of the right hand.
SLOT_RIGHT = 6


def _descriptions(w, pairs):
    w.u8(len(pairs))
    for key, value in pairs:
        w.string(key).string(value)


def _character(out, w, player):
    """The character part of an inspection: one worn item, the outfit, the description lines."""
    v = out.v
    w.u8(1).u8(SLOT_RIGHT).string("sword")
    out.item(w, Item(SWORD))
    w.u8(0)
    _descriptions(w, [("Attack", "14")])
    w.string(player.name)
    out.outfit(w, player.outfit, mount=False)
    if v.has(118):
        w.u16(0).u16(0).u16(0).string("")
    _descriptions(w, [("Level", "8"), ("Vocation", "None")])


@command("!inspect")
def inspect(out, world, player):
    if out.v.version < FIRST_VERSION:
        return []
    item = Writer().u8(0x76).u8(0).u8(1).u32(0).u8(0).string("sword")
    out.item(item, Item(SWORD))
    item.u8(0)
    _descriptions(item, [("Attack", "14"), ("Weight", "35.00 oz")])
    character = Writer().u8(0x76).u8(1).u8(0).u32(player.id)
    _character(out, character, player)
    state = Writer().u8(0x77).u32(player.id).u8(1)
    return [item.bytes(), character.bytes(), state.bytes()]


def _general(out, player):
    v, s = out.v, player.stats
    w = Writer().u8(0xDA).u8(1).u8(0).u64(s.experience).u16(s.level)
    if v.has(131):
        w.u16(s.level_percent * 100)
    else:
        w.u8(s.level_percent)
    w.u16(100)
    if v.has(92):
        w.u32(0)
    w.u16(0).u16(0).u16(100).u16(0).u8(1)
    w.u32(s.health).u32(s.max_health).u32(s.mana).u32(s.max_mana).u8(100)
    w.u16(2520).u16(0).u16(720).u16(220).u16(220)
    w.u32(40000).u32(40000).u32(40000).u8(0).u8(0)
    w.u16(0).u16(0).u16(0).u16(0)
    for skill in range(7):
        w.u8(skill).u16(10).u16(10).u16(0).u16(0)
    w.u8(0)
    return w.bytes()


def _combat(out):
    v = out.v
    w = Writer().u8(0xDA).u8(2).u8(0)
    if v.has(76):
        for skill in range(7, 13):
            if v.has(109) or skill not in (10, 12):
                w.u16(0).u16(0)
    if v.has(126):
        for _ in range(13, (16 if v.version >= 1332 else 15) + 1):
            w.u16(0).u16(0)
    w.u16(0).u16(0).u16(0)
    for _ in range(5):
        w.u16(0)
    w.u16(0)
    w.u8(0).u8(0).u16(90).u8(0).u8(0).u8(0).u16(4).u16(10)
    w.double(1.5, 2)
    w.u8(0).u8(0)
    return w.bytes()


def _item_summary(out):
    w = Writer().u8(0xDA).u8(6).u8(0)
    for items in ([(SWORD, 1)], [], [], [(113, 100)], []):
        w.u16(len(items))
        for item_id, amount in items:
            w.u16(item_id)
            if item_type(item_id).classification:
                w.u8(0)
            w.u32(amount)
    return w.bytes()


def _appearances(player):
    o = player.outfit
    w = Writer().u8(0xDA).u8(7).u8(0)
    w.u16(1).u16(o.look_type).string("Citizen").u8(o.addons).u8(0).u32(1)
    w.u8(o.head).u8(o.body).u8(o.legs).u8(o.feet)
    w.u16(0).u16(0)
    return w.bytes()


def _store_summary(out):
    w = Writer().u8(0xDA).u8(8).u8(0).u32(0).u32(0).u8(0).u8(0).u8(0)
    if out.v.has(134):
        w.u8(0)
    w.u8(0).u8(0).u8(0).u8(0).u8(0).u16(0)
    return w.bytes()


def _offence(out):
    version = out.v.version
    w = Writer().u8(0xDA).u8(13).u8(0)
    for _ in range(27 - (0 if version >= 1510 else 2)):
        w.double(0, 2)
    for _ in range(7 if version >= 1510 else 5):
        w.u16(0)
    w.u16(0).u16(0).u16(0).u16(14).u16(0).u16(14).u8(1).u16(10).u16(0).u8(0)
    w.double(0, 2).u8(0)
    w.u8(1).u8(1).double(90, 2)
    if version >= 1510:
        # Powerful foes, no target list, no element damage, runes and auto attack, no critical
        # element damage, critical runes and auto attack, life and mana gains, three empty bonus lists.
        w.double(0, 2).u16(0).u8(0).double(0, 2).double(0, 2).u8(0).double(0, 2).double(0, 2)
        w.u16(0).u16(0).u16(0).u16(0).u8(0).u8(0).u8(0)
    if version >= 1521:
        w.double(0, 2).double(0, 2).double(0, 2).u8(0)  # high and low health, penetration, no pierce
    return w.bytes()


def _defence(out):
    w = Writer().u8(0xDA).u8(14).u8(0)
    for _ in range(4):
        w.double(0, 2)
    w.u32(0).u16(0).double(0, 2).u16(0).u16(4)
    if out.v.has(130):
        w.u16(0)
    w.u16(10).u16(10).u8(6).u16(10).u16(0).u16(0)
    for _ in range(6):
        w.double(0, 2)
    w.u8(2).u8(3).u8(4).u8(1).double(5, 2)
    return w.bytes()


def _misc():
    w = Writer().u8(0xDA).u8(15).u8(0)
    for _ in range(12):
        w.double(0, 2)
    w.u8(0).u8(5)
    w.u8(0).u8(0).u8(0).u8(0).u8(0)
    return w.bytes()


@command("!cyclopedia")
def cyclopedia(out, world, player):
    if out.v.version < FIRST_VERSION:
        return []
    inspection = Writer().u8(0xDA).u8(9).u8(0)
    _character(out, inspection, player)
    return [
        _general(out, player),
        _combat(out),
        Writer().u8(0xDA).u8(3).u8(0).u16(0).u16(0).u16(1).u32(1700000000).string("Killed at Level 7 by a rat").bytes(),
        Writer().u8(0xDA).u8(4).u8(0).u16(0).u16(0).u16(0).bytes(),
        _item_summary(out),
        _appearances(player),
        _store_summary(out),
        inspection.bytes(),
        Writer().u8(0xDA).u8(10).u8(0).u8(1).u8(0).u8(0).string(player.name).u8(0).bytes(),
        _offence(out),
        _defence(out),
        _misc(),
    ]

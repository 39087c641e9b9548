"""The forge messages the player asks for with a command."""

from . import command
from ..wire import Writer

# Items of the forge window: (id, tier, count).
FUSION_ITEMS = ((3264, 1, 2), (3265, 0, 1))
DUST_LEVEL = 100
# Forge results: (action, convergence, success, left (id, tier), right (id, tier), bonus tail).
FUSION_RESULT = (0, 0, 1, (3264, 1), (3264, 2), (2, 1))  # a success that kept one core
# A page of the forge history: (time, action, text, bonus).
HISTORY = ((1700000000, 0, "Fusion of a sword", 0), (1700000100, 1, "Transfer to an axe", 2))


def open_forge():
    """The forge window's items: two fusion items, one convergence group, one transfer (receivers
    carry no tier) and no convergence transfers."""
    w = Writer().u8(0x87).u16(len(FUSION_ITEMS))
    for item_id, tier, count in FUSION_ITEMS:
        w.u8(0).u16(item_id).u8(tier).u16(count)
    w.u16(1).u8(1).u16(3266).u8(2).u16(1)
    w.u8(1).u16(1).u16(3264).u8(1).u16(2).u16(1).u16(3267).u16(1)
    w.u8(0)
    return w.u16(DUST_LEVEL).bytes()


def forge_result():
    action, convergence, success, left, right, tail = FUSION_RESULT
    w = Writer().u8(0x8A).u8(action).u8(convergence).u8(success).u16(left[0]).u8(left[1]).u16(right[0]).u8(right[1])
    for byte in tail:
        w.u8(byte)
    return w.bytes()


def forge_history(page=0, pages=1):
    w = Writer().u8(0x88).u16(page).u16(pages).u8(len(HISTORY))
    for created_at, action, text, bonus in HISTORY:
        w.u32(created_at).u8(action).string(text).u8(bonus)
    return w.bytes()


@command("!forge")
def forge(out, world, player):
    """The price tables again, the window, a fusion's result, a history page and the order to
    close: all from the forge's version."""
    if out.v.version < 1281:
        return []
    return [out.forge_data(), open_forge(), forge_result(), forge_history(), b"\x89"]

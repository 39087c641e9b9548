"""The task-board messages the player asks for with a command."""

import time

from . import command
from ..wire import Writer

# Bounty tasks: (index, race id, kills needed, experience, points, kills made, state, rarity).
BOUNTY_TASKS = ((0, 5, 100, 5000, 3, 40, 1, 1), (1, 9, 50, 8000, 5, 0, 0, 2))
# Talisman paths: (level, active, upgrade cost).
TALISMAN = ((3, 1, 100), (0, 0, 50), (10, 0, 150), (2, 0, 200))
# Preferred slots: (lock byte, preferred, unwanted).
PREFERRED = ((1, 5, 0), (0, 0, 0))
# Weekly kill tasks: (race id, total, current); delivery tasks: (slot, item id, total, current, claimed).
WEEKLY_KILLS = ((5, 100, 30),)
WEEKLY_DELIVERIES = ((0, 115, 10, 10, 0),)


def bounty_tasks():
    w = Writer().u8(0x5B).u8(0).u8(len(BOUNTY_TASKS))
    for index, race, total, xp, points, current, state, rarity in BOUNTY_TASKS:
        w.u8(index).u16(race).u16(total).u32(xp).u8(points).u16(current).u8(state).u8(rarity)
    w.u8(2).u8(0).u8(1)
    for level, active, cost in TALISMAN:
        w.u8(level).u8(0).u8(active).u16(cost)
    w.u8(len(PREFERRED))
    for lock, preferred, unwanted in PREFERRED:
        w.u8(lock).u16(preferred).u16(unwanted)
    return w.bytes()


def weekly_tasks():
    w = Writer().u8(0x5B).u8(1).u16(200).u16(30).u8(len(WEEKLY_KILLS))
    for race, total, current in WEEKLY_KILLS:
        w.u16(race).u16(total).u16(current)
    w.u8(len(WEEKLY_DELIVERIES))
    for slot, item_id, total, current, claimed in WEEKLY_DELIVERIES:
        w.u8(slot).u16(item_id).u16(0).u32(total).u32(current).u8(claimed)
    ends = int(time.time()) + 3 * 86400
    return w.u8(1).u32(90000).u32(45000).u8(0).u8(1).u8(0).u8(2).u32(ends).u8(0).u32(12).u32(1).bytes()


def hunting_shop():
    """An item offer, an outfit with addons and an offer bought by count."""
    w = Writer().u8(0x5B).u8(2).u8(3)
    w.u8(0).string("Torch").string("A torch.").u32(115).u32(100).u8(0)
    w.u8(2).string("Hunter").string("An outfit.").u32(129).u8(3).u32(2000).u8(4)
    return w.u8(4).u16(2).u32(500).u8(0).bytes()


def soulseals(v):
    """The sealed races; servers without the soulseal feature send the older form."""
    if v.has(134):
        return Writer().u8(0xBA).u16(2).u16(5).u16(9).bytes()
    return Writer().u8(0xBA).u16(1).u16(5).u8(1).u8(0).bytes()


@command("!tasks")
def tasks(out, world, player):
    """The bounty tasks, the weekly tasks, the hunting shop, the soulseals and the board's second
    message (read and dropped)."""
    return [bounty_tasks(), weekly_tasks(), hunting_shop(), soulseals(out.v),
            Writer().u8(0xBB).u8(0).u8(0).u8(0).u32(0).bytes()]

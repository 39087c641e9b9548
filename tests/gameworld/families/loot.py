"""The quick-loot and supply-stash messages the player asks for with a command."""

from . import command
from ..wire import Writer

# Stashed items: (item id, count).
STASH = ((113, 5000), (122, 40))
# Quick-loot containers: (category, container id, obtain container id); the fallback is on.
CONTAINERS = ((1, 114, 114), (22, 114, 0))


def supply_stash(out):
    w = Writer().u8(0x29).u16(len(STASH))
    for item_id, count in STASH:
        w.u16(item_id).u32(count)
    if out.v.version < 1410:
        w.u16(0)  # stash slots left
    return w.bytes()


def quick_loot_containers(out):
    w = Writer().u8(0xC0).u8(1).u8(len(CONTAINERS))
    for category, container_id, obtain_id in CONTAINERS:
        w.u8(category).u16(container_id)
        if out.v.version >= 1332:
            w.u16(obtain_id)
    return w.bytes()


@command("!loot")
def loot(out, world, player):
    return [quick_loot_containers(out), supply_stash(out)]

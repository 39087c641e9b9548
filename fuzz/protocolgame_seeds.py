#!/usr/bin/env python3
"""Writes seed inputs of protocolgame_fuzz into a folder: the test world's own server messages
(map description and slices, creatures, talk, containers ...) for both versions, each behind the
byte that picks the version (even: 1098, odd: 1310), alone and run together.

Usage: protocolgame_seeds.py DIR   (run from the repository root)"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

from gameworld.messages import MessageWriter  # noqa: E402
from gameworld.versions import MODE_SAY, Version  # noqa: E402
from gameworld.wire import Writer  # noqa: E402
from gameworld.world import EAST, NORTH, SOUTH, START, WEST, Item, Outfit, World  # noqa: E402

MODE_STATUS = 19


def messages(version):
    world = World()
    out = MessageWriter(version, world)
    player = world.spawn_player("Tester", Outfit(1, 10, 20, 30, 40))
    yield "enter", Writer().u8(0x17).u32(player.id).u16(50).u8(0).u8(0).u8(0).bytes()
    yield "map", out.map_description(player.pos)
    for name, direction in (("north", NORTH), ("east", EAST), ("south", SOUTH), ("west", WEST)):
        yield "slice-" + name, out.map_slice(direction, player.pos)
    rat, npc = world.monster, world.npc
    yield "add-item", out.add_thing((101, 100, 7), 1, Item(113, 7))
    yield "remove-item", out.remove_thing((102, 102, 7), 1)
    yield "move", out.move_creature(rat, (rat.pos[0] + 1, rat.pos[1], 7))
    yield "turn", out.turn_creature(npc)
    yield "health", out.creature_health(rat)
    yield "outfit", out.creature_outfit(npc)
    yield "talk", out.talk(1, npc, MODE_SAY, "hello")
    yield "text", out.text_message(MODE_STATUS, "Welcome.")
    yield "cancel-walk", out.cancel_walk(NORTH)
    bag = world.tile((101, 101, 7)).things[-1]
    yield "open-container", out.open_container(0, bag)
    yield "container-add", out.container_add(0, 0, Item(122, 3))
    yield "container-remove", out.container_remove(0, 0)
    yield "close-container", out.close_container(0)
    yield "light", Writer().u8(0x82).u8(250).u8(215).bytes()


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    for selector, number in ((0, 1098), (1, 1310)):
        written = []
        for name, payload in messages(Version(number)):
            written.append(payload)
            with open(os.path.join(folder, "%d-%s" % (number, name)), "wb") as f:
                f.write(bytes([selector]) + payload)
        # One message of several: the dispatcher reads them one after the other.
        with open(os.path.join(folder, "%d-all" % number), "wb") as f:
            f.write(bytes([selector]) + b"".join(written))


if __name__ == "__main__":
    main(sys.argv)

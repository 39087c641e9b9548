#!/usr/bin/env python3
"""Writes seed inputs of protocolgame_fuzz into a folder: the test world's own server messages
(the login burst, map description and slices, creatures, effects, talk, containers, and what
each command of the windows' families sends) for both versions, each behind the byte that picks
the version (even: 1098, odd: 1310), alone and run together.

Usage: protocolgame_seeds.py DIR   (run from the repository root)"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

from gameworld import families  # noqa: E402
from gameworld.messages import MessageWriter  # noqa: E402
from gameworld.versions import MODE_SAY, MODE_STATUS, Version  # noqa: E402
from gameworld.world import EAST, NORTH, SOUTH, WEST, WORLD_TIME, Item, World, player_outfit  # noqa: E402


def messages(version):
    world = World()
    out = MessageWriter(version, world)
    player = world.spawn_player("Tester", player_outfit())
    yield "login", out.login_success(player) + out.pending_game()
    # The entry burst, one message after the other as the world sends them in one frame.
    for index, payload in enumerate(out.game_entry(player, "Testworld", WORLD_TIME)):
        yield "entry-%02d-%02x" % (index, payload[0]), payload
    for name, direction in (("north", NORTH), ("east", EAST), ("south", SOUTH), ("west", WEST)):
        yield "slice-" + name, out.map_slice(direction, player.pos)
    rat, npc = world.monster, world.npc
    yield "add-item", out.add_thing((101, 100, 7), 1, Item(113, 7))
    yield "remove-item", out.remove_thing((102, 102, 7), 1)
    yield "move", out.move_creature(rat, (rat.pos[0] + 1, rat.pos[1], 7))
    yield "turn", out.turn_creature(npc)
    yield "health", out.creature_health(rat)
    yield "outfit", out.creature_outfit(npc)
    yield "missile", out.missile(player.pos, rat.pos, 1)
    yield "effect", out.magic_effect(rat.pos, 1)
    yield "talk", out.talk(1, npc, MODE_SAY, "hello")
    yield "text", out.text_message(MODE_STATUS, "Welcome.")
    yield "cancel-walk", out.cancel_walk(NORTH)
    yield "ping", out.ping()
    bag = world.tile((101, 101, 7)).things[-1]
    yield "open-container", out.open_container(0, bag)
    yield "container-add", out.container_add(0, 0, Item(122, 3))
    yield "container-remove", out.container_remove(0, 0)
    yield "close-container", out.close_container(0)
    # The windows' messages: what each command of the world sends.
    for word in sorted(families.COMMANDS):
        for index, payload in enumerate(families.answer(word, out, world, player)):
            yield "%s-%02d-%02x" % (word.lstrip("!"), index, payload[0]), payload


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

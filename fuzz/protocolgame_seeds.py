#!/usr/bin/env python3
"""Writes seed inputs of protocolgame_fuzz into a folder: the test world's own server messages
(the login burst, map description and slices, creatures, effects, talk, containers, and what
each command of the windows' families sends), grouped, behind the byte that picks the session
(protocolgame_fuzz.cpp: the version in the low five bits, the feature choice in the next two):
the test world's versions with their features, its 1310 and 1513 messages at later versions, its
1310 messages with every feature, its 1098 messages with none; and single messages that only a
later version or a feature turned on by mask reads.

Usage: protocolgame_seeds.py DIR   (run from the repository root)"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

from gameworld import families  # noqa: E402
from gameworld.messages import MessageWriter  # noqa: E402
from gameworld.versions import MODE_NPC_FROM, MODE_SAY, MODE_STATUS, WRITES, Version  # noqa: E402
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
    yield "npc-talk", out.talk(2, npc, MODE_NPC_FROM, "Hello, Tester!")
    yield "close-npc-trade", out.close_npc_trade()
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
            yield "family", payload


# The version indexes of protocolgame_fuzz.cpp's VERSIONS and its feature choices.
VERSION_INDEX = {1098: 0, 1310: 1, 1412: 2, 1521: 3, 1320: 8, 1513: 16}
VERSION_FEATURES, NO_FEATURES, ALL_FEATURES, MASKED_FEATURES = 0, 1, 2, 3
FEATURE_COUNT = 138
VIP_GROUPS, PREY_FREE_REROLLS_COUNTER = 96, 97
# How many groups the families' messages are split into: a message a later version reads
# differently stops its group, not every message behind it.
FAMILY_GROUPS = 5


def selector(version, choice=VERSION_FEATURES):
    return bytes([VERSION_INDEX[version] | (choice << 5)])


def mask(features):
    bits = bytearray((FEATURE_COUNT + 7) // 8)
    for feature in features:
        bits[feature // 8] |= 1 << (feature % 8)
    return bytes(bits)


def grouped(version):
    """The world's messages in groups: the world's own, then the families' in FAMILY_GROUPS; and
    all of them in one game message, longer than libFuzzer's default input length."""
    world, family = [], []
    for name, payload in messages(Version(version)):
        (family if name == "family" else world).append(payload)
    size = (len(family) + FAMILY_GROUPS - 1) // FAMILY_GROUPS
    yield "all", b"".join(world + family)
    yield "world", b"".join(world)
    for index in range(FAMILY_GROUPS):
        yield "families-%d" % index, b"".join(family[index * size:(index + 1) * size])


def single_messages():
    """Readers that only a later version or a feature outside the test world's sets reaches, and a
    challenge in the game, which the session refuses."""
    position = struct.pack("<HHB", 100, 100, 7)
    vip_groups = b"\xd4" + bytes([1, 1]) + struct.pack("<H", 7) + b"Friends" + bytes([1, 5])
    yield "vip-groups", selector(1310, MASKED_FEATURES) + mask(WRITES[1310] | {VIP_GROUPS}) + vip_groups
    yield "prey-free-reroll-counter", (selector(1310, MASKED_FEATURES) + mask(WRITES[1310] | {PREY_FREE_REROLLS_COUNTER})
                                       + b"\xe6" + struct.pack("<I", 3))
    yield "remove-magic-effect", selector(1320) + b"\x84" + position + bytes([1])
    yield "late-challenge", selector(1098) + b"\x1f" + struct.pack("<IB", 0, 0xAA) + b"\x1a\x01"


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)

    def write(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    variants = (
        ("1098", 1098, selector(1098)),
        ("1310", 1310, selector(1310)),
        ("1412", 1310, selector(1412)),
        ("1513", 1513, selector(1513)),
        ("1521", 1513, selector(1521)),
        ("1310-all", 1310, selector(1310, ALL_FEATURES)),
        ("1098-none", 1098, selector(1098, NO_FEATURES)),
    )
    for label, version, head in variants:
        for name, payload in grouped(version):
            # The long message once per version of the world: seeds are at most 50.
            if name != "all" or label == str(version):
                write("%s-%s" % (label, name), head + payload)
    for name, data in single_messages():
        write(name, data)


if __name__ == "__main__":
    main(sys.argv)

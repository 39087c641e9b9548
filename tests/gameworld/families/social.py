"""The social messages the player asks for with a command."""

from . import command


@command("!vip")
def vip(out, world, player):
    return [out.vip_add(0x10000001, "Friend", True, "an old friend", 1, True)]

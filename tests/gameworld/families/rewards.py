"""The daily reward messages the player asks for with a command."""

from . import command
from ..wire import Writer

# The reward history: (time, flag, text, value).
HISTORY = ((1700000000, 1, "Claimed day 1", 1), (1700086400, 0, "Streak lost", 0))
COLLECTION_STATE = 1
# (name, id) of each bonus.
BONUSES = (("Double Hitpoint Regeneration", 2), ("Stamina Regeneration", 3))
MAX_DRAGONS = 5


def reward_wall():
    """The wall of a player who may claim today: the form with a text."""
    return (Writer().u8(0xE2).u8(0).u32(1700000000).u8(0).u8(1).string("You may claim your reward.").u8(1).u16(3)
            .u16(1).bytes())


def daily_rewards():
    """Two days: a choice of two items and a bundle of each kind."""
    w = Writer().u8(0xE4).u8(2)
    for _ in range(2):
        w.u8(1).u8(1).u8(2).u16(113).string("gold coin").u32(10).u16(122).string("apple").u32(50)  # free
        w.u8(2).u8(3).u8(1).u16(116).string("potion").u8(2).u8(2).u8(1).u8(3).u16(50)  # premium
    w.u8(len(BONUSES))
    for name, bonus_id in BONUSES:
        w.string(name).u8(bonus_id)
    return w.u8(MAX_DRAGONS).bytes()


def reward_history():
    w = Writer().u8(0xE5).u8(len(HISTORY))
    for time, flag, text, value in HISTORY:
        w.u32(time).u8(flag).string(text).u16(value)
    return w.bytes()


@command("!rewards")
def rewards(out, world, player):
    """The wall, each day's rewards, the history and the collection state."""
    return [reward_wall(), daily_rewards(), reward_history(), Writer().u8(0xDE).u8(COLLECTION_STATE).bytes()]

"""The messages of the client's windows (cyclopedia, store, market, prey, forge ...). The player
asks for them by saying a command such as "!store"; each family module registers its commands
here, and the fuzz seeds take every command's messages at both versions."""

COMMANDS = {}


def command(word):
    """Registers `fn(out, world, player)` as the answer to `word`: it returns the payloads to
    send, each in a frame of its own ([] where the version has none of the family's messages).
    `out` is the session's MessageWriter (its `v` is the version)."""
    def register(fn):
        if word in COMMANDS:
            raise ValueError("command %s registered twice" % word)
        COMMANDS[word] = fn
        return fn
    return register


def answer(word, out, world, player):
    """The payloads that answer `word`, or None when no family knows it."""
    fn = COMMANDS.get(word)
    return None if fn is None else fn(out, world, player)


# Imported for their registrations.
from . import (analyzers, bestiary, cyclopedia, forge, imbuing, loot, market, prey, rewards, social,  # noqa: E402,F401
               store, tasks, wheel)

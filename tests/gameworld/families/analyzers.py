"""The analyzers messages the player asks for with a command."""

from . import command  # noqa: F401

"""python3 -m gameworld --version 1098|1310|1513 --port N --login-port M [--log FILE]

Starts the game server and the login service of the version (HTTP JSON login for 1310 and 1513). Port 0
picks a free port. The first line on standard output is a JSON object with the ports. Ports that
cannot be had stop the world with one line on standard error naming each of them (status 3 when
other programs hold them)."""

import argparse
import asyncio
import errno
import json
import logging
import signal
import sys

from .accounts import Accounts, WORLD_NAME
from .crypto import OTHER_KEY, TEST_KEY
from .gameserver import GameServer
from .loginserver import HttpLogin, LoginService
from .versions import WRITES, Version
from .world import WORLD_LIGHT


def parse_args(argv):
    parser = argparse.ArgumentParser(prog="python3 -m gameworld", description="The test world's game and login servers.")
    parser.add_argument("--version", type=int, default=1098, choices=sorted(WRITES), help="client version spoken")
    parser.add_argument("--port", type=int, default=7172, help="game server port (0: pick a free one)")
    parser.add_argument("--login-port", type=int, default=7171, help="login service port (0: pick a free one)")
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on and to hand out to clients")
    parser.add_argument("--log", help="write the log to this file")
    parser.add_argument("--verbose", action="store_true", help="log every message")
    parser.add_argument("--monster-interval", type=float, default=2.0, help="seconds between monster steps (0: still)")
    parser.add_argument("--ping-interval", type=float, default=10.0, help="seconds between server pings (0: none)")
    parser.add_argument("--world-light", type=int, default=WORLD_LIGHT[0], choices=range(256), metavar="0-255",
                        help="intensity of the world's light (250: full daylight, 0: night)")
    parser.add_argument("--rsa-key", choices=("test", "other"), default="test",
                        help="the RSA key pair; the sample carries the public half of 'test' only")
    parser.add_argument("--broken-burst", action="store_true",
                        help="Tester's login burst ends halfway through the map, Scout's never comes")
    return parser.parse_args(argv)


# The exit status of a world whose port another program holds: scripts/run then asks for free ones.
PORT_IN_USE = 3


class ListenError(Exception):
    def __init__(self, text, status):
        super().__init__(text)
        self.status = status


async def listen(server, host, port, what):
    """server.start(host, port): (the port, None), or (None, a ListenError in the words of the port's user)."""
    try:
        return await server.start(host, port), None
    except OSError as error:
        if error.errno == errno.EADDRINUSE:
            return None, ListenError("the %s port %d" % (what, port), PORT_IN_USE)
        return None, ListenError("cannot listen on %s port %d (%s port): %s" % (host, port, what, error.strerror or error), 1)


def listen_failure(host, errors):
    """One error for the ports that could not be had: those in use named together, status 3 when no other failed."""
    in_use = [str(error) for error in errors if error.status == PORT_IN_USE]
    texts = [str(error) for error in errors if error.status != PORT_IN_USE]
    status = 1 if texts else PORT_IN_USE
    if in_use:
        texts.insert(0, "%s on %s %s in use" % (" and ".join(in_use), host, "is" if len(in_use) == 1 else "are"))
    return ListenError("; ".join(texts), status)


async def serve(args):
    version = Version(args.version)
    accounts = Accounts()
    rsa = OTHER_KEY if args.rsa_key == "other" else TEST_KEY
    game = GameServer(version, accounts, rsa=rsa, ping_interval=args.ping_interval, monster_interval=args.monster_interval,
                      world_name=WORLD_NAME, world_light=args.world_light, broken_burst=args.broken_burst)
    # Both ports are tried before the world gives up, so that its one line names every port taken.
    game_port, game_error = await listen(game, args.host, args.port, "game")
    if version.http_login:
        login = HttpLogin(accounts, args.host, game_port or args.port, world_name=WORLD_NAME)
    else:
        login = LoginService(version, accounts, args.host, game_port or args.port, rsa=rsa, world_name=WORLD_NAME)
    login_port, login_error = await listen(login, args.host, args.login_port, "login")
    errors = [error for error in (game_error, login_error) if error]
    if errors:
        await login.stop()
        await game.stop()
        raise listen_failure(args.host, errors)
    print(json.dumps({"version": version.version, "host": args.host, "game_port": game_port,
                      "login_port": login_port, "login": "http" if version.http_login else "service"}), flush=True)
    logging.getLogger("gameworld").info("version %d: game port %d, login port %d", version.version, game_port, login_port)

    stopping = asyncio.Event()
    loop = asyncio.get_running_loop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, stopping.set)
    await stopping.wait()
    await login.stop()
    await game.stop()


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    handler = logging.FileHandler(args.log) if args.log else logging.StreamHandler(sys.stderr)
    handler.setFormatter(logging.Formatter("%(asctime)s %(name)s %(levelname)s %(message)s"))
    root = logging.getLogger("gameworld")
    root.addHandler(handler)
    root.setLevel(logging.DEBUG if args.verbose else logging.INFO)
    try:
        asyncio.run(serve(args))
    except ListenError as error:
        print("gameworld: %s" % error, file=sys.stderr, flush=True)
        return error.status
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""The login services: the framed login service (versions without HTTP login) and the HTTP JSON
login (versions that log in over HTTP)."""

import asyncio
import json
import logging

from . import framing
from .crypto import TEST_KEY
from .loginpacket import (LoginError, build_service_error, build_service_reply, build_token_refused,
                          parse_service_login)
from .world import player_outfit

log = logging.getLogger("gameworld.login")

WORLD_ID = 0
MOTD_NUMBER = 1
MAX_HEADER_BYTES = 16384
MAX_BODY_BYTES = 65536
# The HTTP login's error codes.
BAD_REQUEST, BAD_CREDENTIALS, TOKEN_REQUIRED = 2, 3, 6
CREDENTIALS_TEXT = "Account name or password is not correct."


class _Listener:
    """A TCP server whose connections go to the subclass's _accept; port 0 picks a free port."""

    _server = None

    async def start(self, host, port):
        self._server = await asyncio.start_server(self._accept, host, port)
        return self._server.sockets[0].getsockname()[1]

    async def stop(self):
        if self._server:
            self._server.close()
            await self._server.wait_closed()


class LoginService(_Listener):
    """Answers one login request per connection with one message, then closes."""

    def __init__(self, version, accounts, game_host, game_port, rsa=TEST_KEY, world_name="Testworld"):
        self.version = version
        self.accounts = accounts
        self.game_host = game_host
        self.game_port = game_port
        self.rsa = rsa
        self.world_name = world_name

    async def _accept(self, reader, writer):
        framer = framing.Framer(framing.ADLER)
        try:
            body = await framing.read_frame_body(reader)
            if body is None:
                return
            fields = parse_service_login(framer.decode(body), self.rsa)
            framer.xtea_key = fields["xtea"]
            writer.write(framer.encode(self.reply(fields)))
            await writer.drain()
        except (LoginError, framing.FrameError, asyncio.IncompleteReadError, ConnectionError) as error:
            log.warning("login service: %s", error)
        finally:
            writer.close()

    def reply(self, fields):
        """The reply to a parsed login request."""
        protocol = fields["protocol"]
        if protocol != self.version.version:
            return build_service_error(protocol, "This world speaks version %d only." % self.version.version)
        account = fields["account"]
        if not self.accounts.check(account, fields["password"]):
            log.info("login service: refused account %r", account)
            return build_service_error(protocol, CREDENTIALS_TEXT)
        if not self.accounts.token_accepted(account, fields["token"]):
            log.info("login service: account %r without its token", account)
            return build_token_refused()
        log.info("login service: account %r", account)
        key = self.accounts.service_session_key(account, fields["password"], fields["token"])
        characters = [(WORLD_ID, name) for name in self.accounts.characters(account)]
        return build_service_reply(self.accounts.two_factor(account), "%d\nWelcome to %s." % (MOTD_NUMBER, self.world_name),
                                   key, [(WORLD_ID, self.world_name, self.game_host, self.game_port, 0)], characters,
                                   self.accounts.premium(account), self.accounts.premium_until(account))


class HttpLogin(_Listener):
    """POST with {"type": "login", "email", "password", "token"}; the reply (always status 200)
    carries "session" and "playdata" with "worlds" and "characters", or "errorCode" and
    "errorMessage"."""

    def __init__(self, accounts, game_host, game_port, world_name="Testworld"):
        self.accounts = accounts
        self.game_host = game_host
        self.game_port = game_port
        self.world_name = world_name

    def answer(self, request):
        """The reply object for a request object."""
        if not isinstance(request, dict) or request.get("type") != "login":
            return {"errorCode": BAD_REQUEST, "errorMessage": "Invalid request."}
        email, password = request.get("email"), request.get("password")
        account = self.accounts.by_email(email) if isinstance(email, str) else None
        if account is None or not isinstance(password, str) or not self.accounts.check(account, password):
            return {"errorCode": BAD_CREDENTIALS, "errorMessage": CREDENTIALS_TEXT}
        token = request.get("token", "")
        if not isinstance(token, str) or not self.accounts.token_accepted(account, token):
            return {"errorCode": TOKEN_REQUIRED, "errorMessage": "Two-factor token required for authentication."}
        premium_until = self.accounts.premium_until(account)
        session = {"sessionkey": self.accounts.new_session(account), "lastlogintime": 0,
                   "ispremium": self.accounts.premium(account), "premiumuntil": premium_until, "status": "active",
                   "returnernotification": False, "showrewardnews": True, "isreturner": True,
                   "fpstracking": False, "optiontracking": False, "emailcoderequest": False}
        worlds = [{"id": WORLD_ID, "name": self.world_name, "externaladdressprotected": self.game_host,
                   "externalportprotected": self.game_port, "externaladdressunprotected": self.game_host,
                   "externalportunprotected": self.game_port, "previewstate": 0, "location": "LOCAL",
                   "anticheatprotection": False, "pvptype": 0}]
        outfit = player_outfit()
        characters = [{"worldid": WORLD_ID, "name": name, "level": 8, "vocation": "None", "ismale": True,
                       "ismaincharacter": index == 0, "lastlogin": 0, "ishidden": False, "tutorial": False,
                       "outfitid": outfit.look_type, "headcolor": outfit.head, "torsocolor": outfit.body,
                       "legscolor": outfit.legs, "detailcolor": outfit.feet, "addonsflags": outfit.addons,
                       "dailyrewardstate": 0}
                      for index, name in enumerate(self.accounts.characters(account))]
        return {"session": session, "playdata": {"worlds": worlds, "characters": characters}}

    async def _accept(self, reader, writer):
        try:
            reply = await self._exchange(reader)
            body = json.dumps(reply, separators=(",", ":"), sort_keys=True).encode()
            head = ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                    "Connection: close\r\n\r\n" % len(body))
            writer.write(head.encode("ascii") + body)
            await writer.drain()
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError) as error:
            log.warning("http login: %s", error)
        finally:
            writer.close()

    async def _exchange(self, reader):
        """The reply object of one request; a request that cannot be read is a bad request."""
        refused = {"errorCode": BAD_REQUEST, "errorMessage": "Invalid request."}
        head = await reader.readuntil(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            if ":" in line:
                key, value = line.split(":", 1)
                headers[key.strip().lower()] = value.strip()
        try:
            length = int(headers.get("content-length", "0"))
        except ValueError:
            return refused
        if len(head) > MAX_HEADER_BYTES or lines[0].split(" ")[0] != "POST" or not 0 <= length <= MAX_BODY_BYTES:
            return refused
        try:
            request = json.loads(await reader.readexactly(length))
        except ValueError:
            return refused
        reply = self.answer(request)
        log.info("http login: %s %s", request.get("email") if isinstance(request, dict) else "?",
                 "refused" if "errorCode" in reply else "accepted")
        return reply

"""The login services: the framed login service of ours (versions without HTTP login) and the
HTTP JSON login (versions that log in over HTTP)."""

import asyncio
import json
import logging

from . import framing
from .crypto import TEST_KEY
from .loginpacket import LoginError, build_character_list, build_error, parse_service_login

log = logging.getLogger("gameworld.login")

WORLD_ID = 0
MAX_HEADER_BYTES = 16384
MAX_BODY_BYTES = 65536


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
    """Answers one login request per connection with the character list or an error."""

    def __init__(self, version, accounts, game_host, game_port, rsa=TEST_KEY, world_name="Testworld"):
        self.version = version
        self.accounts = accounts
        self.game_host = game_host
        self.game_port = game_port
        self.rsa = rsa
        self.world_name = world_name

    async def _accept(self, reader, writer):
        framer = framing.Framer()
        framer.checksum = True
        try:
            body = await framing.read_frame_body(reader)
            if body is None:
                return
            fields = parse_service_login(framer.decode(body), self.rsa)
            framer.xtea_key = fields["xtea"]
            writer.write(framer.encode(self._reply(fields)))
            await writer.drain()
        except (LoginError, framing.FrameError, asyncio.IncompleteReadError, ConnectionError) as error:
            log.warning("login service: %s", error)
        finally:
            writer.close()

    def _reply(self, fields):
        if fields["protocol"] != self.version.version:
            return build_error("This world speaks version %d only." % self.version.version)
        if not self.accounts.check(fields["account"], fields["password"]):
            log.info("login service: refused account %r", fields["account"])
            return build_error("Account name or password is not correct.")
        log.info("login service: account %r", fields["account"])
        characters = [(WORLD_ID, name) for name in self.accounts.characters(fields["account"])]
        return build_character_list([(WORLD_ID, self.world_name, self.game_host, self.game_port)], characters)


class HttpLogin(_Listener):
    """POST with {"email", "password", ...}; the reply carries "session" and "playdata" with
    "worlds" and "characters", or "errorCode" and "errorMessage"."""

    def __init__(self, accounts, game_host, game_port, world_name="Testworld"):
        self.accounts = accounts
        self.game_host = game_host
        self.game_port = game_port
        self.world_name = world_name

    def answer(self, request):
        """The reply object for a request object."""
        if not isinstance(request, dict) or request.get("type") != "login":
            return {"errorCode": 2, "errorMessage": "Unknown request."}
        account, password = request.get("email"), request.get("password")
        if not isinstance(account, str) or not isinstance(password, str) or not self.accounts.check(account, password):
            return {"errorCode": 3, "errorMessage": "Account name or password is not correct."}
        characters = [{"worldid": WORLD_ID, "name": name, "level": 8, "vocation": "None", "ismale": True,
                       "ismaincharacter": index == 0}
                      for index, name in enumerate(self.accounts.characters(account))]
        worlds = [{"id": WORLD_ID, "name": self.world_name, "externaladdress": self.game_host,
                   "externalport": self.game_port, "location": "LOCAL", "pvptype": 0, "previewstate": 0}]
        return {"session": self.accounts.new_session(account),
                "playdata": {"worlds": worlds, "characters": characters}}

    async def _accept(self, reader, writer):
        try:
            status, reply = await self._exchange(reader)
            body = json.dumps(reply, separators=(",", ":"), sort_keys=True).encode() if reply is not None else b""
            head = ("HTTP/1.1 %s\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                    % (status, len(body)))
            writer.write(head.encode("ascii") + body)
            await writer.drain()
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError, ValueError) as error:
            log.warning("http login: %s", error)
        finally:
            writer.close()

    async def _exchange(self, reader):
        head = await reader.readuntil(b"\r\n\r\n")
        if len(head) > MAX_HEADER_BYTES:
            return "431 Request Header Fields Too Large", None
        lines = head.decode("latin-1").split("\r\n")
        method = lines[0].split(" ")[0]
        headers = {}
        for line in lines[1:]:
            if ":" in line:
                key, value = line.split(":", 1)
                headers[key.strip().lower()] = value.strip()
        if method != "POST":
            return "405 Method Not Allowed", {"errorCode": 1, "errorMessage": "Log in with POST."}
        length = int(headers.get("content-length", "0"))
        if length < 0 or length > MAX_BODY_BYTES:
            return "413 Payload Too Large", None
        body = await reader.readexactly(length)
        try:
            request = json.loads(body)
        except ValueError:
            return "400 Bad Request", {"errorCode": 1, "errorMessage": "The request is not JSON."}
        reply = self.answer(request)
        log.info("http login: %s %s", request.get("email") if isinstance(request, dict) else "?",
                 "refused" if "errorCode" in reply else "accepted")
        return "200 OK", reply

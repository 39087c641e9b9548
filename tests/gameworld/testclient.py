"""A small client of ours for the tests: logs in as the game client does and reads the map
messages by the client's rules (tile streams with skip counts over floors and areas)."""

import asyncio
import json
import random

from . import framing
from .crypto import TEST_KEY
from .items import item_type
from .loginpacket import build_game_login, build_service_login, parse_service_reply
from .messages import RANGE_BOTTOM, RANGE_LEFT, RANGE_RIGHT, RANGE_TOP, SEA_FLOOR, UNDERGROUND_RANGE, MAX_Z
from .wire import Reader

# Generous hang guard: no verdict depends on it.
TIMEOUT = 20


def random_xtea_key():
    return tuple(random.getrandbits(32) for _ in range(4))


async def service_login(host, port, version, account, password, rsa=TEST_KEY):
    """The login service exchange; returns parse_service_reply's tuple."""
    reader, writer = await asyncio.open_connection(host, port)
    try:
        framer = framing.Framer()
        framer.checksum = True
        key = random_xtea_key()
        writer.write(framer.encode(build_service_login(version, rsa, key, account, password)))
        framer.xtea_key = key
        body = await asyncio.wait_for(framing.read_frame_body(reader), TIMEOUT)
        return parse_service_reply(framer.decode(body))
    finally:
        writer.close()


async def http_login(host, port, request, path="/login"):
    """One POST; returns (status, reply object or None)."""
    reader, writer = await asyncio.open_connection(host, port)
    try:
        body = json.dumps(request).encode()
        writer.write(("POST %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: Mozilla/5.0\r\nContent-Type: application/json\r\n"
                      "Content-Length: %d\r\n\r\n" % (path, host, len(body))).encode() + body)
        data = await asyncio.wait_for(reader.read(), TIMEOUT)
    finally:
        writer.close()
    head, _, payload = data.partition(b"\r\n\r\n")
    status = int(head.split(b" ")[1])
    return status, (json.loads(payload) if payload else None)


class GameClient:
    def __init__(self, version):
        self.v = version
        self.framer = framing.Framer()
        self.reader = self.writer = None
        self.map = ClientMap(version)

    async def connect(self, host, port, world_name="Testworld"):
        self.reader, self.writer = await asyncio.open_connection(host, port)
        if self.v.world_name_line:
            self.writer.write(world_name.encode() + b"\n")
            self.framer.sequence = True
        if self.v.has(1):
            self.framer.checksum = True

    async def login(self, account="", password="", character="", session_key="", answer_challenge=True):
        challenge = (0, 0)
        if self.v.has(3):
            message = await self.recv()
            r = Reader(message)
            assert r.u8() == 0x1F, "expected the challenge"
            challenge = (r.u32(), r.u8())
            if not answer_challenge:
                challenge = (challenge[0] ^ 1, challenge[1])
        key = random_xtea_key()
        self.send(build_game_login(self.v, TEST_KEY, key, account=account, password=password, character=character,
                                   session_key=session_key, challenge=challenge))
        if self.v.has(63):
            self.framer.xtea_key = key

    def send(self, payload):
        self.writer.write(self.framer.encode(payload))

    async def recv(self):
        body = await asyncio.wait_for(framing.read_frame_body(self.reader), TIMEOUT)
        if body is None:
            return None
        return self.framer.decode(body)

    async def recv_until(self, opcode):
        """Messages up to and including the first with the opcode; each one read into the map."""
        seen = []
        while True:
            message = await self.recv()
            if message is None:
                raise ConnectionError("closed before 0x%02X; got %s" % (opcode, [hex(m[0]) for m in seen]))
            seen.append(message)
            self.map.apply(message)
            if message[0] == opcode:
                return seen

    async def enter(self, account="test", password="test", character="Tester", session_key=""):
        await self.login(account, password, character, session_key)
        if self.v.has(35):
            await self.recv_until(0x0A)
            self.send(b"\x0F")
        # The entry ends with the welcome text behind the map description.
        return await self.recv_until(0xB4)

    def close(self):
        if self.writer:
            self.writer.close()


class ClientMap:
    """The client's picture of the map, built from map messages."""

    def __init__(self, version):
        self.v = version
        self.center = None
        self.tiles = {}
        self.creatures = {}
        self.player_id = None

    # Records.
    def read_item(self, r, item_id):
        t = item_type(item_id)
        if self.v.has(41) and self.v.version < 1281:
            r.u8()
        count = 1
        if t.has_count:
            count = r.u16() if self.v.has(104) else r.u8()
        return ("item", item_id, count)

    def read_outfit(self, r):
        look = r.u16() if self.v.has(42) else r.u8()
        colours = None
        if look:
            colours = (r.u8(), r.u8(), r.u8(), r.u8())
            if self.v.has(44):
                r.u8()
        else:
            r.u16()
        if self.v.has(12):
            mount = r.u16()
            if self.v.version >= 1281 and mount:
                r.raw(4)
        return (look, colours)

    def read_thing(self, r):
        marker = r.u16()
        if marker == 0:
            raise ValueError("invalid thing id")
        if marker in (97, 98, 99):
            return self.read_creature(r, marker)
        return self.read_item(r, marker)

    def read_creature(self, r, marker):
        v = self.v.version
        if marker == 99:
            cid = r.u32()
            direction = r.u8()
            if v >= 953:
                r.u8()
            self.creatures[cid]["direction"] = direction
            return ("creature", cid)
        if marker == 98:
            cid = r.u32()
            if cid not in self.creatures:
                raise ValueError("server said that creature %d is known, but it's not" % cid)
        else:
            r.u32()
            cid = r.u32()
            kind = r.u8() if v >= 910 else None
            if v >= 1281 and kind == 3:
                r.u32()
            self.creatures[cid] = {"name": r.string(), "kind": kind}
        creature = self.creatures[cid]
        creature["health"] = r.u8()
        creature["direction"] = r.u8()
        creature["outfit"] = self.read_outfit(r)
        r.u8(), r.u8()
        creature["speed"] = r.u16()
        if v >= 1281:
            for _ in range(r.u8()):
                r.u8(), r.u8(), r.u16()
        r.u8(), r.u8()
        if self.v.has(14) and marker == 97:
            r.u8()
        kind = r.u8() if self.v.has(41) else 0
        if v >= 1281 and kind == 3:
            r.u32()
        elif v >= 1281 and kind == 0:
            r.u8()
        if self.v.has(54):
            r.u8()
        if self.v.has(41):
            r.u8()
            if v < 1281:
                r.u16()
        if v >= 1281:
            r.u8()
        if v >= 854:
            r.u8()
        return ("creature", cid)

    # Tile streams.
    def _set_tile(self, r, pos):
        things = []
        while True:
            if r.peek_u16() >= 0xFF00:
                return things, r.u16() & 0xFF
            things.append(self.read_thing(r))
            if len(things) == 256:
                return things, 0

    def _floor(self, r, x, y, z, width, height, offset, skip):
        for nx in range(width):
            for ny in range(height):
                pos = (x + nx + offset, y + ny + offset, z)
                if skip == 0:
                    things, skip = self._set_tile(r, pos)
                    self._store(pos, things)
                else:
                    self.tiles.pop(pos, None)
                    skip -= 1
        return skip

    def _store(self, pos, things):
        if things:
            self.tiles[pos] = things
        else:
            self.tiles.pop(pos, None)
        for thing in things:
            if thing[0] == "creature":
                self.creatures[thing[1]]["pos"] = pos

    def _area(self, r, x, y, z, width, height):
        floors = (range(z - UNDERGROUND_RANGE, min(z + UNDERGROUND_RANGE, MAX_Z) + 1) if z > SEA_FLOOR
                  else range(SEA_FLOOR, -1, -1))
        skip = 0
        for nz in floors:
            skip = self._floor(r, x, y, nz, width, height, z - nz, skip)

    def _remove_creature(self, cid):
        for pos, things in list(self.tiles.items()):
            if ("creature", cid) in things:
                things.remove(("creature", cid))
                return pos
        return None

    # Messages.
    def apply(self, message):
        """Reads the map messages; returns the reader positioned behind what it consumed."""
        r = Reader(message)
        opcode = r.u8()
        width, height = RANGE_LEFT + RANGE_RIGHT + 1, RANGE_TOP + RANGE_BOTTOM + 1
        if opcode == 0x17:
            self.player_id = r.u32()
        elif opcode == 0x64:
            self.center = r.position()
            x, y, z = self.center
            self._area(r, x - RANGE_LEFT, y - RANGE_TOP, z, width, height)
        elif opcode in (0x65, 0x66, 0x67, 0x68):
            x, y, z = r.position() if self.v.has(31) else self.center
            if opcode == 0x65:
                self._area(r, x - RANGE_LEFT, y - 1 - RANGE_TOP, z, width, 1)
                self.center = (x, y - 1, z)
            elif opcode == 0x66:
                self._area(r, x + 1 + RANGE_RIGHT, y - RANGE_TOP, z, 1, height)
                self.center = (x + 1, y, z)
            elif opcode == 0x67:
                self._area(r, x - RANGE_LEFT, y + 1 + RANGE_BOTTOM, z, width, 1)
                self.center = (x, y + 1, z)
            else:
                self._area(r, x - 1 - RANGE_LEFT, y - RANGE_TOP, z, 1, height)
                self.center = (x - 1, y, z)
        elif opcode == 0x6A:
            pos = r.position()
            thing = self.read_thing(r)
            self.tiles.setdefault(pos, []).append(thing)
            if thing[0] == "creature":
                self.creatures[thing[1]]["pos"] = pos
        elif opcode == 0x6C:
            x = r.u16()
            if x == 0xFFFF:
                self._remove_creature(r.u32())
            else:
                pos = (x, r.u16(), r.u8())
                del self.tiles[pos][r.u8()]
        elif opcode == 0x6D:
            assert r.u16() == 0xFFFF
            cid = r.u32()
            destination = r.position()
            self._remove_creature(cid)
            self.tiles.setdefault(destination, []).append(("creature", cid))
            self.creatures[cid]["pos"] = destination
        elif opcode == 0x6B:
            assert r.u16() == 0xFFFF
            r.u32()
            self.read_thing(r)
        return r

    def creature_named(self, name):
        for cid, creature in self.creatures.items():
            if creature["name"] == name:
                return cid, creature
        return None, None


def read_talk(version, message):
    """(statement, name, level, mode, position, text) of a talk message."""
    r = Reader(message)
    assert r.u8() == 0xAA
    statement = r.u32() if version.has(45) else 0
    name = r.string()
    if statement and version.version >= 1281:
        r.u8()
    level = r.u16() if version.has(46) else 0
    mode = version.mode_of_code(r.u8())
    return statement, name, level, mode, r.position(), r.string()


def read_open_container(client, message):
    """(container id, container item, name, capacity, items) of an open-container message."""
    v = client.v
    r = Reader(message)
    assert r.u8() == 0x6E
    cid = r.u8()
    item = client.map.read_item(r, r.u16())
    name, capacity, _parent = r.string(), r.u8(), r.u8()
    if v.version >= 1281:
        r.u8()
    if v.has(40):
        r.u8(), r.u8(), r.u16(), r.u16()
    items = [client.map.read_item(r, r.u16()) for _ in range(r.u8())]
    assert r.eof(), "bytes left behind the open-container message"
    return cid, item, name, capacity, items


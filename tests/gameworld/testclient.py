"""A small client of ours for the tests: logs in as the game client does and reads every server
message the world sends by the client's rules (the version's features and thresholds), one
message after the other, so that a frame of many messages is read to its last byte."""

import asyncio
import collections
import json
import random

from . import framing
from .crypto import TEST_KEY
from .items import item_type
from .loginpacket import build_game_login, build_service_login, parse_service_reply
from .messages import RANGE_BOTTOM, RANGE_LEFT, RANGE_RIGHT, RANGE_TOP, SEA_FLOOR, UNDERGROUND_RANGE, MAX_Z
from .wire import MessageError, Reader

# Generous hang guard: no verdict depends on it.
TIMEOUT = 20
# The client's operating system code on this platform.
OS_CODE = 10

# Message modes by what follows them in a talk and in a text message.
TALK_POSITION_MODES = frozenset({1, 2, 3, 9, 11, 34, 35, 43, 44, 51, 56})
TALK_PLAIN_MODES = frozenset({4, 5, 10, 12, 14, 48, 49})
TALK_CHANNEL_MODES = frozenset({6, 7, 8, 13})
TEXT_CHANNEL_MODES = frozenset({6, 31, 32, 33})
TEXT_TWO_VALUE_MODES = frozenset({21, 22, 25})
TEXT_ONE_VALUE_MODES = frozenset({23, 26, 41})
TEXT_WIDE_VALUE_MODES = frozenset({24, 27})

Message = collections.namedtuple("Message", "opcode fields raw")


def random_xtea_key():
    return tuple(random.getrandbits(32) for _ in range(4))


async def service_login(host, port, version, account, password, token="", rsa=TEST_KEY):
    """The login service exchange; returns parse_service_reply's parts."""
    reader, writer = await asyncio.open_connection(host, port)
    try:
        framer = framing.Framer(framing.ADLER)
        key = random_xtea_key()
        writer.write(framer.encode(build_service_login(version, rsa, key, account, password, token)))
        framer.xtea_key = key
        body = await asyncio.wait_for(framing.read_frame_body(reader), TIMEOUT)
        parts = parse_service_reply(framer.decode(body))
        # The service closes after its one message.
        if await asyncio.wait_for(reader.read(1), TIMEOUT):
            raise MessageError("the login service goes on after its reply")
        return parts
    finally:
        writer.close()


async def http_login(host, port, request, path="/login", method="POST"):
    """One request; returns (status, reply object or None)."""
    reader, writer = await asyncio.open_connection(host, port)
    try:
        body = json.dumps(request).encode() if not isinstance(request, bytes) else request
        writer.write(("%s %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: Mozilla/5.0\r\nContent-Type: application/json\r\n"
                      "Content-Length: %d\r\n\r\n" % (method, path, host, len(body))).encode() + body)
        data = await asyncio.wait_for(reader.read(), TIMEOUT)
    finally:
        writer.close()
    head, _, payload = data.partition(b"\r\n\r\n")
    status = int(head.split(b" ")[1])
    return status, (json.loads(payload) if payload else None)


class GameClient:
    def __init__(self, version, os_code=OS_CODE):
        # The fields the world writes to a client of this operating system.
        version = version.for_os(os_code)
        self.v = version
        self.os_code = os_code
        self.framer = framing.Framer()
        self.reader = self.writer = None
        self.map = ClientMap(version)
        self.messages = ServerMessages(version, self.map)
        self.pending = collections.deque()
        # Every received frame as it came (behind the size field), for checks of the framing.
        self.frames = []

    async def connect(self, host, port, world_name="Testworld"):
        self.reader, self.writer = await asyncio.open_connection(host, port)
        if self.v.world_name_line:
            self.writer.write(world_name.encode() + b"\n")
        self.framer = framing.Framer(framing.SEQUENCE if self.v.sequenced else framing.ADLER if self.v.has(1) else None,
                                     blocks=self.v.block_framing)
        # As the game client: the padding count of a frame without XTEA is the first message's
        # first byte.
        self.framer.strip_plain_padding = False

    async def login(self, session_key="", character="", answer_challenge=True):
        challenge = (0, 0)
        if self.v.has(3):
            message = (await self.recv_frame(first=True))[0]
            assert message.opcode == 0x1F, "expected the challenge"
            challenge = (message.fields["timestamp"], message.fields["random"])
            if not answer_challenge:
                challenge = (challenge[0] ^ 1, challenge[1])
        key = random_xtea_key()
        self.send(build_game_login(self.v, TEST_KEY, key, session_key=session_key, character=character,
                                   challenge=challenge, os_code=self.os_code))
        if self.v.has(63):
            self.framer.xtea_key = key

    def send(self, payload):
        self.writer.write(self.framer.encode(payload))

    async def recv_frame(self, first=False):
        """The messages of the next frame, read and applied to the map; None at the end of the
        connection. The first message of a connection carries its size word (feature 61)."""
        body = await asyncio.wait_for(framing.read_frame_body(self.reader, self.framer.blocks), TIMEOUT)
        if body is None:
            return None
        self.frames.append(body)
        r = Reader(self.framer.decode(body))
        if first and self.v.block_framing:
            r.u8()
        elif first and self.v.has(61):
            size = r.u16()
            if size != r.remaining():
                raise MessageError("invalid message size: %d for %d bytes" % (size, r.remaining()))
        out = []
        while not r.eof():
            out.append(self.messages.read(r))
        return out

    async def recv(self):
        """The next message, or None at the end of the connection."""
        while not self.pending:
            messages = await self.recv_frame()
            if messages is None:
                return None
            self.pending.extend(messages)
        return self.pending.popleft()

    async def recv_until(self, opcode):
        """Messages up to and including the first with the opcode."""
        seen = []
        while True:
            message = await self.recv()
            if message is None:
                raise ConnectionError("closed before 0x%02X; got %s" % (opcode, [hex(m.opcode) for m in seen]))
            seen.append(message)
            if message.opcode == opcode:
                return seen

    async def enter(self, session_key, character="Tester"):
        """Logs in and returns every message up to the end of the world's entry burst."""
        await self.login(session_key, character)
        seen = []
        if self.v.has(35):
            seen += await self.recv_until(0x0A)
            self.send(b"\x0F")
        # The burst ends with the extended opcode that turns extended opcodes on.
        return seen + await self.recv_until(0x32)

    def close(self):
        if self.writer:
            self.writer.close()


class ServerMessages:
    """Reads server messages by opcode as the client does; map messages change the ClientMap."""

    def __init__(self, version, client_map):
        self.v = version
        self.map = client_map
        self.readers = {
            0x0A: self._none, 0x0F: self._none, 0x1D: self._none, 0x1E: self._none,
            0x14: self._login_error, 0x17: self._login_success, 0x1F: self._challenge, 0x32: self._extended,
            0x64: self._map, 0x65: self._map, 0x66: self._map, 0x67: self._map, 0x68: self._map,
            0x6A: self._map, 0x6B: self._map, 0x6C: self._map, 0x6D: self._map,
            0x6E: self._open_container, 0x6F: self._container_id, 0x70: self._container_add,
            0x72: self._container_remove, 0x78: self._inventory_set, 0x79: self._inventory_clear,
            0x82: self._light, 0x83: self._magic_effect, 0x85: self._missile, 0x86: self._forge_data,
            0x8C: self._creature_health, 0x8D: self._creature_light, 0x8E: self._creature_outfit,
            0x9F: self._basic_data, 0xA0: self._statistics, 0xA1: self._skills, 0xA2: self._player_states,
            0xA7: self._player_modes, 0xAA: self._talk, 0xB4: self._text, 0xB5: self._cancel_walk,
            0xEF: self._world_time, 0xD2: self._vip_add, 0xC8: self._outfit_window,
            0x43: self._features, 0xAB: self._channel_list, 0xAC: self._open_channel, 0xB2: self._open_channel,
            0xA3: self._cancel_target, 0x28: self._death, 0x7A: self._npc_trade, 0x7B: self._player_goods,
            0x7C: self._none,
        }

    def read(self, r):
        start = r.pos
        opcode = r.u8()
        reader = self.readers.get(opcode)
        if reader is None:
            raise MessageError("unknown server message 0x%02X" % opcode)
        fields = reader(r, opcode)
        return Message(opcode, fields, r.data[start:r.pos])

    # Width helpers.
    def _number(self, r, wide):
        return r.u16() if wide else r.u8()

    def _points(self, r):
        return r.u32() if self.v.has(28) else r.u16()

    # Logging in.
    def _none(self, r, opcode):
        return {}

    def _login_error(self, r, opcode):
        return {"text": r.string()}

    def _challenge(self, r, opcode):
        fields = {"timestamp": r.u32(), "random": r.u8()}
        if self.v.version >= 1405:
            r.u8()
        return fields

    def _login_success(self, r, opcode):
        v = self.v
        f = {"player_id": r.u32(), "beat": r.u16()}
        self.map.player_id = f["player_id"]
        if v.has(36):
            f["speed"] = tuple(r.double() for _ in range(3))
        if not v.has(111):
            f["report_bugs"] = r.u8()
        if v.version >= 1054:
            r.u8()
        if v.version >= 1058:
            r.u8()
        if v.has(73):
            f["store"] = (r.string(), r.u16())
        if v.version >= 1281:
            f["exiva"] = r.u8()
            if v.has(92):
                r.u8()
        return f

    def _extended(self, r, opcode):
        return {"opcode": r.u8(), "data": r.string()}

    # Map, creatures and items.
    def _map(self, r, opcode):
        return self.map.apply(opcode, r)

    def _open_container(self, r, opcode):
        v = self.v
        f = {"id": r.u8(), "item": self.map.read_item(r, r.u16()), "name": r.string(), "capacity": r.u8(),
             "parent": r.u8()}
        if v.version >= 1281:
            r.u8()
        if v.has(40):
            f["unlocked"], f["pages"], f["size"], f["first"] = r.u8(), r.u8(), r.u16(), r.u16()
        f["items"] = [self.map.read_item(r, r.u16()) for _ in range(r.u8())]
        if v.has(113):
            r.u8()
            for _ in range(r.u8()):
                r.u8(), r.string()
        if v.version >= 1340:
            r.u8(), r.u8()
        return f

    def _container_id(self, r, opcode):
        return {"id": r.u8()}

    def _container_add(self, r, opcode):
        cid = r.u8()
        slot = r.u16() if self.v.has(40) else 0
        return {"id": cid, "slot": slot, "item": self.map.read_item(r, r.u16())}

    def _container_remove(self, r, opcode):
        f = {"id": r.u8()}
        if self.v.has(40):
            f["slot"] = r.u16()
            moving_up = r.u16()
            f["moving_up"] = self.map.read_item(r, moving_up) if moving_up else None
        else:
            f["slot"] = r.u8()
        return f

    def _inventory_set(self, r, opcode):
        return {"slot": r.u8(), "item": self.map.read_item(r, r.u16())}

    def _inventory_clear(self, r, opcode):
        return {"slot": r.u8()}

    def _creature_health(self, r, opcode):
        return {"id": r.u32(), "health": r.u8()}

    def _creature_light(self, r, opcode):
        return {"id": r.u32(), "light": (r.u8(), r.u8())}

    def _creature_outfit(self, r, opcode):
        return {"id": r.u32(), "outfit": self.map.read_outfit(r)}

    # Light, time and effects.
    def _light(self, r, opcode):
        return {"light": (r.u8(), r.u8())}

    def _vip_add(self, r, opcode):
        v = self.v
        f = {"id": r.u32(), "name": r.string()}
        if v.has(52):
            f.update(description=r.string(), icon=r.u32(), notify=r.u8())
        f["online"] = r.u8()
        if v.has(96):
            f["groups"] = [r.u8() for _ in range(r.u8())]
        return f

    def _outfit_window(self, r, opcode):
        v = self.v
        newer = v.version >= 1281
        look, colours, mount = self.map.read_outfit(r, with_mount=True)
        f = {"outfit": (look, colours, mount)}
        if newer:
            if not mount:
                r.raw(4)
            r.u16()

        def entries(wide, extra, modes=newer):
            out = []
            for _ in range(r.u16() if wide else r.u8()):
                entry = (r.u16(), r.string()) + extra()
                if modes and r.u8() == 1:  # mode 1 carries a value
                    r.u32()
                out.append(entry)
            return out

        if v.has(49):
            f["looks"] = entries(newer, lambda: (r.u8(),))
        else:
            f["looks"] = list(range(*((r.u16(), r.u16() + 1) if v.has(42) else (r.u8(), r.u8() + 1))))
        if v.has(12):
            f["mounts"] = entries(newer, tuple)
        if v.has(123):
            f["familiars"] = entries(True, tuple, modes=True)
        if newer:
            r.raw(3)
        if v.has(118):
            f["extras"] = [[(r.u16(), r.string()) for _ in range(r.u8())] for _ in range(4)]
        return f

    def _world_time(self, r, opcode):
        return {"time": (r.u8(), r.u8())}

    def _magic_effect(self, r, opcode):
        v = self.v
        f = {"pos": r.position(), "effects": [], "missiles": []}
        if v.version < 1203:
            f["effects"].append(self._number(r, v.has(16)))
            return f
        while True:
            entry = r.u8()
            if entry == 0:
                return f
            if entry in (1, 2):
                r.u8()
            elif entry == 3:
                f["effects"].append(self._number(r, v.has(105)))
                if v.has(132):
                    r.u8()
            elif entry in (4, 5):
                missile, dx, dy = self._number(r, v.has(105)), r.i8(), r.i8()
                if v.has(132):
                    r.u8()
                f["missiles"].append((entry, missile, dx, dy))
            elif entry == 6:
                r.u8(), r.u16()
            elif entry == 7:
                r.u8(), r.u8(), r.u16()

    def _missile(self, r, opcode):
        if self.v.has(95):
            kind = r.u8()
            return {"kind": kind, "value": r.u16() if kind <= 2 else None}
        return {"from": r.position(), "to": r.position(), "missile": self._number(r, self.v.has(77))}

    def _forge_data(self, r, opcode):
        v = self.v
        if v.version < 1281:
            raise MessageError("0x86 is a creature mark below 1281; the world sends none")
        classes = []
        for _ in range(r.u8()):
            class_id = r.u8()
            classes.append((class_id, tuple((r.u8(), r.u64()) for _ in range(r.u8()))))
        f = {"classes": tuple(classes)}
        if not v.has(93):
            f["tail"] = r.raw((13 if v.version >= 1316 else 11) + (2 if v.has(119) else 0))
            return f
        f["grades"] = [(r.u8(), r.u8()) for _ in range(r.u8())]
        if v.has(119):
            f["convergence"] = [[(r.u8(), r.u64()) for _ in range(r.u8())] for _ in range(2)]
        f["dust"] = (r.u8(), r.u8(), r.u8(), r.u8())
        f["dust_limits"] = tuple(self._number(r, v.version >= 1316) for _ in range(2))
        costs = [r.u8()]
        if v.has(119):
            costs.append(r.u8())
        costs.append(r.u8())
        if v.has(119):
            costs.append(r.u8())
        f["dust_costs"] = tuple(costs)
        f["chances"] = (r.u8(), r.u8(), r.u8())
        return f

    # The player's own numbers.
    def _basic_data(self, r, opcode):
        v = self.v
        f = {"premium": r.u8()}
        if v.has(57):
            f["premium_until"] = r.u32()
        f["vocation"] = r.u8()
        if v.has(82):
            r.u8()
        f["spells"] = [self._number(r, v.has(91)) for _ in range(r.u16())]
        if v.version >= 1281:
            r.u8()
        return f

    def _statistics(self, r, opcode):
        v = self.v
        f = {"health": (self._points(r), self._points(r))}
        f["free_capacity"] = (r.u32() if v.has(6) else r.u16()) // 100
        f["total_capacity"] = r.u32() // 100 if v.version < 1281 and v.has(8) else 0
        f["experience"] = r.u64() if v.has(7) else r.u32()
        f["level"] = r.u16() if v.has(78) else r.u8()
        f["level_percent"] = r.u16() // 100 if v.has(131) else r.u8()
        if v.has(66):
            if v.version <= 1096:
                f["rates"] = {0: int(r.double() * 100)}
            else:
                types = [0, 1, 2, 3, 4] if v.version < 1281 else [0, 2, 3, 4]
                f["rates"] = {rate: r.u16() for rate in types}
        f["mana"] = (self._points(r), self._points(r))
        if v.version < 1281:
            level = r.u8()
            f["magic_level"] = (level, r.u8() if v.has(9) else level, r.u8())
        f["soul"] = r.u8() if v.has(79) else 0
        f["stamina"] = r.u16() if v.has(43) else 0
        f["base_speed"] = r.u16() if v.has(9) else 0
        f["regeneration"] = r.u16() if v.has(10) else 0
        f["offline_training"] = r.u16() if v.has(20) else 0
        if v.version >= 1097:
            f["store_boost"] = r.u16()
            r.u8()
        if v.version >= 1281:
            f["mana_shield"] = (self._points(r), self._points(r))
        return f

    def _skills(self, r, opcode):
        v = self.v
        f = {}
        if v.version >= 1281:
            level, base = r.u16(), r.u16()
            r.u16()
            f["magic_level"] = (level, base, r.u16() // 100)
        skills = []
        for _ in range(7):
            level = self._number(r, v.has(29))
            base = self._number(r, v.has(53)) if v.has(9) else level
            if v.version >= 1281:
                r.u16()
                percent = r.u16() // 100
            else:
                percent = r.u8()
            skills.append((level, base, percent))
        if v.has(76):
            for skill in range(7, 13):
                if v.has(109) or skill not in (10, 12):
                    skills.append((r.u16(), r.u16(), 0))
        if v.has(94):
            r.u8()
        if v.has(126):
            for _ in range(13, 17 if v.version >= 1332 else 16):
                skills.append((r.u16(), r.u16(), 0))
            f["total_capacity"] = r.u32()
            r.u32()
        if v.has(127):
            f["total_capacity"], f["base_capacity"] = r.u32() // 100, r.u32() // 100
            r.u16()  # flat damage and healing
            r.u16(), r.u8()  # attack
            r.double(), r.u8()  # converted damage
            for _ in range(5):
                r.double()
            r.u16(), r.u16()
            if v.has(130):
                r.u16()
            r.double(), r.double(), r.u16()
            f["absorb"] = [(r.u8(), r.double()) for _ in range(r.u8())]
            for _ in range(3):
                r.double()
        f["skills"] = skills
        return f

    def _player_states(self, r, opcode):
        v = self.v
        if v.version >= 1281:
            states = r.u64() if v.version >= 1405 else r.u32()
            if v.has(108):
                r.u8()
        else:
            states = r.u16() if v.has(48) else r.u8()
        return {"states": states}

    def _player_modes(self, r, opcode):
        if self.v.has(136):
            return {"chase": r.u8(), "safe": r.u8(), "pvp": r.u8()}
        f = {"fight": r.u8(), "chase": r.u8(), "safe": r.u8()}
        f["pvp"] = r.u8() if self.v.has(50) else 0
        return f

    # Talk.
    def _talk(self, r, opcode):
        v = self.v
        f = {"statement": r.u32() if v.has(45) else 0, "name": r.string()}
        if f["statement"] and v.version >= 1281:
            r.u8()
        f["level"] = r.u16() if v.has(46) else 0
        code = r.u8()
        f["mode"] = mode = v.mode_of_code(code)
        if mode in TALK_POSITION_MODES:
            f["pos"] = r.position()
        elif mode in TALK_CHANNEL_MODES:
            f["channel"] = r.u16()
        elif mode == 47:
            r.u32()
        elif mode not in TALK_PLAIN_MODES:
            raise MessageError("talk in unknown message mode %d" % code)
        f["text"] = r.string()
        return f

    def _text(self, r, opcode):
        code = r.u8()
        mode = self.v.mode_of_code(code)
        f = {"mode": mode}
        if mode == 255:
            raise MessageError("text in unknown message mode %d" % code)
        if mode in TEXT_CHANNEL_MODES:
            f["channel"] = r.u16()
        elif mode in TEXT_TWO_VALUE_MODES:
            f["pos"], f["values"] = r.position(), ((r.u32(), r.u8()), (r.u32(), r.u8()))
        elif mode in TEXT_ONE_VALUE_MODES:
            f["pos"], f["values"] = r.position(), ((r.u32(), r.u8()),)
        elif mode in TEXT_WIDE_VALUE_MODES:
            f["pos"] = r.position()
            f["values"] = ((r.u64() if self.v.version >= 1332 else r.u32(), r.u8()),)
        f["text"] = r.string()
        return f

    def _cancel_walk(self, r, opcode):
        return {"direction": r.u8()}

    # Features, channels, targets, death and trade.
    def _features(self, r, opcode):
        return {"features": [(r.u8(), r.u8()) for _ in range(r.u16())]}

    def _channel_list(self, r, opcode):
        return {"channels": [(r.u16(), r.string()) for _ in range(r.u8())]}

    def _open_channel(self, r, opcode):
        f = {"id": r.u16(), "name": r.string()}
        if self.v.has(11):
            f["members"] = [r.string() for _ in range(r.u16())]
            f["invited"] = [r.string() for _ in range(r.u16())]
        return f

    def _cancel_target(self, r, opcode):
        return {"sequence": r.u32() if self.v.has(32) else 0}

    def _death(self, r, opcode):
        f = {"type": r.u8() if self.v.has(70) else 0}
        f["penalty"] = r.u8() if self.v.has(4) and f["type"] == 0 else 100
        if self.v.version >= 1281:
            r.u8()
        return f

    def _npc_trade(self, r, opcode):
        v = self.v
        f = {"npc": r.string() if v.has(5) else ""}
        if v.version >= 1281:
            f["currency"] = (r.u16(), r.string())
        f["offers"] = [(r.u16(), r.u8(), r.string(), r.u32(), r.u32(), r.u32())
                       for _ in range(self._number(r, v.version >= 900))]
        return f

    def _player_goods(self, r, opcode):
        v = self.v
        f = {"money": (r.u64() if v.has(98) else r.u32()) if v.version < 1281 else None}
        f["goods"] = [(r.u16(), self._number(r, v.has(39))) for _ in range(self._number(r, v.version >= 1334))]
        return f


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
        v, t = self.v, item_type(item_id)
        if v.has(41) and v.version < 1281:
            r.u8()
        count = 1
        if t.has_count:
            count = r.u16() if v.has(104) else r.u8()
        if v.has(15) and t.phases > 1:
            r.u8()
        if t.container and v.has(106):
            kind = r.u8()
            if kind in (1, 2, 8):
                r.u32()
            elif kind == 3:
                r.u32(), r.u32()
            elif kind in (9, 11):
                r.raw((4 if kind == 9 else 8) + (4 if v.version >= 1332 else 0))
        elif t.container:
            for feature in (83, 84):
                if v.has(feature) and r.u8():
                    r.u32()
        if v.has(85) and t.podium:
            look = r.u16()
            if look:
                r.raw(5)
            elif v.has(89):
                r.u16()
            if r.u16():
                r.raw(4)
            r.u8(), r.u8()
        if v.has(86) and t.classification:
            r.u8()
        if v.has(88) and t.expire:
            r.u32(), r.u8()
        if v.has(87) and t.wear_out:
            r.u32(), r.u8()
        if v.has(112) and t.deco_kit:
            r.u16()
        if v.has(101):
            r.string()
        return ("item", item_id, count)

    def read_outfit(self, r, with_mount=False):
        """(look type, colours), with the mount last when asked for."""
        look = r.u16() if self.v.has(42) else r.u8()
        colours = None
        if look:
            colours = (r.u8(), r.u8(), r.u8(), r.u8())
            if self.v.has(44):
                r.u8()
        else:
            r.u16()
        mount = 0
        if self.v.has(12):
            mount = r.u16()
            if self.v.version >= 1281 and mount:
                r.raw(4)
        if self.v.has(118):
            r.u16(), r.u16(), r.u16(), r.string()  # wings, aura, effect, shader
        return (look, colours, mount) if with_mount else (look, colours)

    def read_thing(self, r):
        marker = r.u16()
        if marker == 0:
            raise MessageError("invalid thing id")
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
                raise MessageError("server said that creature %d is known, but it's not" % cid)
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
        creature["light"] = (r.u8(), r.u8())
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
        if self.v.has(102):
            r.string()
        if self.v.has(103):
            for _ in range(r.u8()):
                r.u16()
        return ("creature", cid)

    # Tile streams.
    def _set_tile(self, r, pos):
        things, count, environment = [], 0, False
        while True:
            if r.peek_u16() >= 0xFF00:
                return things, r.u16() & 0xFF
            if self.v.has(13) and not environment:
                r.u16()
                environment = True
            else:
                things.append(self.read_thing(r))
            count += 1
            if count == 256:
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

    def _place(self, pos, thing, stackpos=None):
        things = self.tiles.setdefault(pos, [])
        things.insert(len(things) if stackpos is None else stackpos, thing)
        if thing[0] == "creature":
            self.creatures[thing[1]]["pos"] = pos

    # Messages.
    def apply(self, opcode, r):
        """Reads a map message behind its opcode into the map; returns its fields."""
        width, height = RANGE_LEFT + RANGE_RIGHT + 1, RANGE_TOP + RANGE_BOTTOM + 1
        if opcode == 0x64:
            self.center = r.position()
            x, y, z = self.center
            self._area(r, x - RANGE_LEFT, y - RANGE_TOP, z, width, height)
            return {"center": self.center}
        if opcode in (0x65, 0x66, 0x67, 0x68):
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
            return {"center": self.center}
        if opcode == 0x6A:
            pos = r.position()
            stackpos = r.u8() if self.v.has(124) else None
            thing = self.read_thing(r)
            self._place(pos, thing, stackpos)
            return {"pos": pos, "stackpos": stackpos, "thing": thing}
        if opcode == 0x6B:
            if r.u16() != 0xFFFF:
                raise MessageError("the world turns creatures only")
            return {"id": r.u32(), "thing": self.read_thing(r)}
        if opcode == 0x6C:
            x = r.u16()
            if x == 0xFFFF:
                cid = r.u32()
                return {"id": cid, "pos": self._remove_creature(cid)}
            pos = (x, r.u16(), r.u8())
            stackpos = r.u8()
            return {"pos": pos, "stackpos": stackpos, "thing": self.tiles[pos].pop(stackpos)}
        if opcode == 0x6D:
            if r.u16() != 0xFFFF:
                raise MessageError("the world moves creatures only")
            cid = r.u32()
            destination = r.position()
            self._remove_creature(cid)
            self._place(destination, ("creature", cid))
            return {"id": cid, "to": destination}
        raise MessageError("not a map message: 0x%02X" % opcode)

    def creature_named(self, name):
        for cid, creature in self.creatures.items():
            if creature["name"] == name:
                return cid, creature
        return None, None

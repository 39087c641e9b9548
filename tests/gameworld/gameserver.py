"""The game server: logs a character in and plays the world with it."""

import asyncio
import logging
import random
import re
import time

from . import families, framing
from .crypto import TEST_KEY
from .loginpacket import LoginError, parse_game_login
from .messages import CHANNELS, LOGIN_CONTAINER, MessageWriter, in_view
from .versions import MODE_NPC_FROM, MODE_NPC_TO, MODE_SAY, MODE_STATUS, MODES_WITH_CHANNEL, MODES_WITH_RECEIVER
from .wire import ENCODING, MessageError, Reader
from .world import (EAST, NORTH, NORTH_EAST, NORTH_WEST, PLAYER, SLOT_BACKPACK, SOUTH, SOUTH_EAST, SOUTH_WEST, WEST,
                    WORLD_LIGHT, WORLD_TIME, Creature, Item, World, player_outfit)

log = logging.getLogger("gameworld.game")

# Client walk opcodes and the path step codes of the auto-walk message.
WALK_OPCODES = {0x65: NORTH, 0x66: EAST, 0x67: SOUTH, 0x68: WEST,
                0x6A: NORTH_EAST, 0x6B: SOUTH_EAST, 0x6C: SOUTH_WEST, 0x6D: NORTH_WEST}
TURN_OPCODES = {0x6F: NORTH, 0x70: EAST, 0x71: SOUTH, 0x72: WEST}
PATH_CODES = {3: NORTH, 1: EAST, 7: SOUTH, 5: WEST, 2: NORTH_EAST, 8: SOUTH_EAST, 6: SOUTH_WEST, 4: NORTH_WEST}
CONTAINER_SLOT = 0x40
MAX_CONTAINERS = 16
# How near the player must stand for the NPC to hear, as on real servers. A greeting said near it
# starts a conversation on the NPC channel; from then on the NPC hears that player only there, until
# a farewell or a step out of its hearing.
NPC_HEARING = 3
GREETINGS = {"hi", "hello"}
FAREWELLS = {"bye", "farewell"}
# What an attack shows: the missile that flies to the target and the effect on it.
HIT_MISSILE, HIT_EFFECT = 1, 1
# The NPC's trade, offered when the player says the word in a conversation with it: (item id, name, weight, buy
# price, sell price), None where it does not buy or sell. The player's gold and trade goods.
TRADE_WORD = "trade"
NPC_OFFERS = [(122, "apple", 150, 3, 1), (120, "sword", 3500, 200, 50), (121, "shield", 4000, None, 40)]
START_MONEY = 2000
START_GOODS = {120: 1}
# The id of the player's own private channel.
OWN_CHANNEL = 0x100
# A square's items are browsed as the items of a container of this type, under this name.
BROWSE_FIELD_ITEM = 114
BROWSE_FIELD_NAME = "browse field"
# Said in the game, this kills the character (its penalty in percent).
DIE_COMMAND = "!die"
DEATH_PENALTY = 10
# With broken bursts: the character whose burst is cut short (the others' never comes).
BROKEN_BURST_CHARACTER = "Tester"


class GameSession:
    def __init__(self, server, reader, writer):
        self.server = server
        self.v = server.version
        self.world = server.world
        self.reader = reader
        self.writer = writer
        self.framer = framing.Framer(blocks=self.v.block_framing)
        self.out = MessageWriter(self.v, self.world)
        self.player = None
        self.containers = {}
        self.statement = 0
        self.walk_task = None
        self.ping_task = None
        self.entered = False
        self.first_login = False
        self.attack_sequence = 0
        self.npc_talk = False
        self.money = START_MONEY
        self.goods = dict(START_GOODS)
        peer = writer.get_extra_info("peername")
        self.peer = "%s:%s" % peer[:2] if peer else "?"

    # Sending.
    def send(self, *payloads):
        """Each payload in a frame of its own."""
        for payload in payloads:
            self.send_together([payload])

    def send_together(self, payloads, first=False):
        """The payloads one after the other in one frame; the first frame of a connection carries
        its size word."""
        if self.writer.is_closing():
            return
        for payload in payloads:
            log.debug("%s <- 0x%02X (%d bytes)", self.peer, payload[0], len(payload))
        data = b"".join(payloads)
        self.writer.write(self.framer.encode(self.out.first_message(data) if first else data))

    def _show(self, pos, message):
        """message(writer) to every session that sees pos."""
        for observer in self.world.observers:
            if in_view(observer.player.pos, pos):
                observer.send(message(observer.out))

    async def _read_payload(self):
        body = await framing.read_frame_body(self.reader, self.framer.blocks)
        if body is None:
            return None
        return self.framer.decode(body)

    # The connection.
    async def run(self):
        log.info("%s connected", self.peer)
        try:
            if await self._login():
                await self._play()
        except (ConnectionError, asyncio.IncompleteReadError):
            pass
        except (framing.FrameError, MessageError) as error:
            log.warning("%s: %s", self.peer, error)
        finally:
            self._leave()
            self.writer.close()
            log.info("%s disconnected", self.peer)

    async def _login(self):
        v = self.v
        if v.world_name_line:
            line = await self.reader.readuntil(b"\n")
            log.info("%s world name %r", self.peer, line[:-1].decode(ENCODING))
        # The server checksums its frames until the login; the client numbers its own from the
        # world-name line on.
        self.framer.send_field = framing.ADLER if v.has(1) else None
        self.framer.recv_field = framing.SEQUENCE if v.sequenced else self.framer.send_field
        challenge = (int(time.time()) & 0xFFFFFFFF, random.randrange(256))
        if v.has(3):
            self.send_together([self.out.challenge(*challenge)], first=True)
        payload = await self._read_payload()
        if payload is None:
            return False
        try:
            fields = parse_game_login(payload, v, self.server.rsa)
        except LoginError as error:
            log.warning("%s login refused: %s", self.peer, error)
            return False
        # What the server writes from now on depends on the client's operating system.
        self.v = self.out.v = v = v.for_os(fields["os"])
        if v.has(63):
            self.framer.xtea_key = fields["xtea"]
        if v.server_sequences(fields["os"]):
            self.framer.send_field = framing.SEQUENCE
            self.framer.compress_from = self.server.compress_from
        try:
            account, name = self._check_login(fields, challenge)
        except LoginError as error:
            log.info("%s login refused: %s", self.peer, error)
            self.send(self.out.login_error(str(error)))
            await self.writer.drain()
            return False
        self.first_login = self.server.accounts.take_first_login(account, name)
        self.player = self.world.spawn_player(name, player_outfit())
        self.world.observers.append(self)
        log.info("%s logged in as %s (id %d)", self.peer, name, self.player.id)
        self.send_together(self.out.login_answer(self.player, self.first_login))
        if not v.has(35):
            self._enter()
        return True

    def _check_login(self, fields, challenge):
        accounts = self.server.accounts
        if self.v.has(3) and fields.get("challenge") != challenge:
            raise LoginError("Your login does not answer the challenge.")
        # The HTTP login's key is a session of its own; the login service's carries the credentials.
        if self.v.http_login:
            account = accounts.account_of_session(fields["session_key"])
            if account is None:
                raise LoginError("Your session has expired. Please log in again.")
        else:
            account = accounts.account_of_service_key(fields["session_key"])
            if account is None:
                raise LoginError("Account name or password is not correct.")
        name = fields["character"]
        if name not in accounts.characters(account):
            raise LoginError("Character %s is not on this account." % name)
        if any(c.name == name for c in self.world.creatures.values()):
            raise LoginError("%s is already in the world." % name)
        return account, name

    def _enter(self):
        if self.entered:
            return
        self.entered = True
        burst = self.out.game_entry(self.player, self.server.world_name, WORLD_TIME, self.first_login,
                                    (self.server.world_light, WORLD_LIGHT[1]))
        if self.server.broken_burst:
            # One character's burst ends halfway through the map description; the others' never comes.
            if self.player.name != BROKEN_BURST_CHARACTER:
                return
            cut = next(i for i, payload in enumerate(burst) if payload[0] == 0x64)
            burst = burst[:cut] + [burst[cut][:len(burst[cut]) // 2]]
        backpack = self.player.inventory.get(SLOT_BACKPACK)
        if backpack is not None and backpack.type.container:
            self.containers[LOGIN_CONTAINER] = backpack
        self.send_together(burst)
        if self.server.ping_interval:
            self.ping_task = asyncio.ensure_future(self._ping())

    async def _ping(self):
        # With game feature 24 the server's ping is 0x1D, else 0x1E.
        while not self.writer.is_closing():
            await asyncio.sleep(self.server.ping_interval)
            self.send(self.out.ping())

    def _leave(self):
        for task in (self.walk_task, self.ping_task):
            if task:
                task.cancel()
        if self in self.world.observers:
            self.world.observers.remove(self)
        if self.player is not None:
            self.world.remove_player(self.player)
            self.player = None

    async def _play(self):
        while True:
            payload = await self._read_payload()
            if payload is None:
                return
            if not payload:
                continue
            try:
                if not self._handle(Reader(payload)):
                    return
            except MessageError as error:
                # Servers end the session of a client whose message they cannot read.
                log.warning("%s: bad message 0x%02X: %s", self.peer, payload[0], error)
                return
            await self.writer.drain()

    # Client messages.
    def _handle(self, r):
        opcode = r.u8()
        log.debug("%s -> 0x%02X", self.peer, opcode)
        if opcode == 0x14:
            return False
        if opcode == 0x0F:
            self._enter()
        elif opcode == 0x1D:
            self.send(self.out.ping_answer())
        elif opcode == 0x1E:
            pass
        elif not self.entered:
            log.info("%s: 0x%02X before the game started", self.peer, opcode)
        elif opcode in WALK_OPCODES:
            self._stop_walk()
            self._walk(WALK_OPCODES[opcode])
        elif opcode == 0x64:
            steps = [PATH_CODES.get(r.u8()) for _ in range(r.u8())]
            self._stop_walk()
            self.walk_task = asyncio.ensure_future(self._auto_walk([s for s in steps if s is not None]))
        elif opcode == 0x69:
            self._stop_walk()
        elif opcode in TURN_OPCODES:
            self.world.turn_creature(self.player, TURN_OPCODES[opcode])
        elif opcode == 0x96:
            self._talk(r)
        elif opcode == 0xA1:
            creature_id = r.u32()
            if self.v.has(32):
                self.attack_sequence = r.u32()
            self._attack(creature_id)
        elif opcode == 0x97:
            self.send(self.out.channel_list(CHANNELS))
        elif opcode == 0x98:
            self._join_channel(r.u16())
        elif opcode == 0xAA:
            self.send(self.out.open_channel(OWN_CHANNEL, "%s's Channel" % self.player.name, members=[self.player.name],
                                            invited=["Friend"], own=True))
        elif opcode == 0x7A:
            item_id, _, amount = r.u16(), r.u8(), self._amount(r)
            r.u8()  # ignore capacity
            r.u8()  # buy with a backpack
            self._trade(item_id, amount, buy=True)
        elif opcode == 0x7B:
            item_id, _, amount = r.u16(), r.u8(), self._amount(r)
            r.u8()  # ignore equipped
            self._trade(item_id, amount, buy=False)
        elif opcode == 0x7C:
            pass
        elif opcode == 0xCB and self.v.has(58):
            self._browse_field(r.position())
        elif opcode == 0x82:
            self._use(r.position(), r.u16(), r.u8(), r.u8())
        elif opcode == 0x87:
            cid = r.u8()
            if self.containers.pop(cid, None) is not None:
                self.send(self.out.close_container(cid))
        elif opcode == 0x78:
            origin, thing_id, stackpos, destination = r.position(), r.u16(), r.u8(), r.position()
            count = r.u16() if self.v.has(104) else r.u8()
            self._move(origin, thing_id, stackpos, destination, count)
        else:
            log.info("%s: opcode 0x%02X not handled by the test world", self.peer, opcode)
        return True

    # Walking.
    def _stop_walk(self):
        if self.walk_task is not None:
            self.walk_task.cancel()
            self.walk_task = None

    def _walk(self, direction):
        if not self.world.move_creature(self.player, direction):
            self.send(self.out.cancel_walk(self.player.direction))
            return False
        return True

    async def _auto_walk(self, steps):
        try:
            for direction in steps:
                if self.player is None or not self._walk(direction):
                    return
                await self.writer.drain()
                await asyncio.sleep(self.server.step_delay(self.player))
        except ConnectionError:
            pass

    # Talk.
    def _talk(self, r):
        mode = self.v.mode_of_code(r.u8())
        if mode in MODES_WITH_RECEIVER:
            r.string()
        elif mode in MODES_WITH_CHANNEL:
            r.u16()
        text = r.string()
        if not text:
            return
        if text == DIE_COMMAND:
            self.send(self.out.death(0, DEATH_PENALTY))
            return
        # The windows' messages, asked for by name.
        payloads = families.answer(text, self.out, self.world, self.player)
        if payloads is not None:
            self.send(*payloads)
            return
        if mode != MODE_NPC_TO:
            self.world.say(self.player, MODE_SAY, text)
        # The NPC hears plain talk, and once it has greeted the player only the NPC channel.
        if (mode == MODE_NPC_TO or mode == MODE_SAY and not self.npc_talk) and self._npc_near():
            self._npc_hears(text, aloud=mode == MODE_SAY)

    def _npc_hears(self, text, aloud):
        """The player's words to the NPC: a greeting starts the conversation, in which the NPC
        trades or says good bye; other words it repeats."""
        words = set(re.findall(r"[a-z]+", text.lower()))
        if not self.npc_talk and words & GREETINGS:
            self.npc_talk = True
            self._npc_answer("Hello, %s! Say %s to see my offers." % (self.player.name, TRADE_WORD))
        elif self.npc_talk and words & FAREWELLS:
            self._npc_answer("Good bye, %s." % self.player.name)
            self._end_npc_talk()
        elif self.npc_talk and TRADE_WORD in words:
            self._npc_answer("Have a look at my offers.")
            self._offer_trade()
        else:
            self._npc_answer("%s said: %s" % (self.player.name, text), public=aloud)

    def _npc_answer(self, text, public=False):
        """The NPC's words: aloud to everyone near, or to this player on the NPC channel. Each answer
        comes in another shirt."""
        npc = self.world.npc
        if public:
            self.world.say(npc, MODE_SAY, text)
        else:
            self.server.statement += 1
            self.send(self.out.talk(self.server.statement, npc, MODE_NPC_FROM, text))
        o = npc.outfit
        self.world.change_outfit(npc, World.person(o.head, (o.body + 19) % 133, o.legs, o.feet))

    def _end_npc_talk(self):
        """The NPC lets the player go and closes its trade window."""
        self.npc_talk = False
        self.send(self.out.close_npc_trade())

    # Channels.
    def _join_channel(self, channel_id):
        name = dict(CHANNELS).get(channel_id)
        if name is None:
            self.send(self.out.text_message(MODE_STATUS, "Invalid channel."))
            return
        self.send(self.out.open_channel(channel_id, name, members=[self.player.name]))

    def _npc_near(self):
        npc = self.world.npc
        return (npc.pos[2] == self.player.pos[2] and abs(npc.pos[0] - self.player.pos[0]) <= NPC_HEARING
                and abs(npc.pos[1] - self.player.pos[1]) <= NPC_HEARING)

    def _amount(self, r):
        return r.u16() if self.v.has(39) else r.u8()

    def _offer_trade(self):
        self.send(self.out.npc_trade(self.world.npc.name, NPC_OFFERS), self._player_goods())

    def _player_goods(self):
        sold = {offer[0] for offer in NPC_OFFERS if offer[4] is not None}
        return self.out.player_goods(self.money, [(i, n) for i, n in sorted(self.goods.items()) if i in sold and n])

    def _trade(self, item_id, amount, buy):
        offer = next((o for o in NPC_OFFERS if o[0] == item_id), None)
        price = None if offer is None else offer[3 if buy else 4]
        if price is None or not self.npc_talk or amount < 1:
            self.send(self.out.text_message(MODE_STATUS, "Sorry, not possible."))
            return
        if buy and price * amount > self.money or not buy and self.goods.get(item_id, 0) < amount:
            self.send(self.out.text_message(MODE_STATUS, "You do not have enough."))
            return
        change = amount if buy else -amount
        self.goods[item_id] = self.goods.get(item_id, 0) + change
        self.money -= price * change
        text = "%s %dx %s for %d gold." % ("Bought" if buy else "Sold", amount, offer[1], price * amount)
        self.send(self.out.text_message(MODE_STATUS, text), self._player_goods())

    # Browsing a square: its items as a container.
    def _browse_field(self, pos):
        tile = self.world.tile(pos)
        if tile is None or not in_view(self.player.pos, pos):
            self.send(self.out.text_message(MODE_STATUS, "You cannot browse this field."))
            return
        items = [thing for thing in tile.things[1:] if not isinstance(thing, Creature)]
        cid = next((c for c in range(MAX_CONTAINERS) if c not in self.containers), None)
        if cid is None:
            return
        field = Item(BROWSE_FIELD_ITEM, contents=items)
        self.containers[cid] = field
        self.send(self.out.open_container(cid, field, name=BROWSE_FIELD_NAME))

    # Fighting: every attack takes a fifth of the target's health.
    def _attack(self, creature_id):
        target = self.world.creatures.get(creature_id)
        if target is None or target is self.player or target.kind == PLAYER:
            return
        if not in_view(self.player.pos, target.pos):
            self.send(self.out.text_message(MODE_STATUS, "Target lost."))
            return
        origin = self.player.pos
        self._show(target.pos, lambda out: out.missile(origin, target.pos, HIT_MISSILE))
        self._show(target.pos, lambda out: out.magic_effect(target.pos, HIT_EFFECT))
        if self.world.hurt(target, 20):
            # The target died (and stood up again): the attack ends.
            self.send(self.out.cancel_target(self.attack_sequence))

    # Items and containers.
    def _thing_at(self, pos, stackpos):
        """(holder, index, item) for an item on a tile or in an open container."""
        if pos[0] == 0xFFFF:
            if not pos[1] & CONTAINER_SLOT:
                return None
            container = self.containers.get(pos[1] & ~CONTAINER_SLOT & 0xFF)
            if container is None or pos[2] >= len(container.contents):
                return None
            return (container, pos[2], container.contents[pos[2]])
        tile = self.world.tile(pos)
        if tile is None or stackpos >= len(tile.things):
            return None
        return (tile, stackpos, tile.things[stackpos])

    def _use(self, pos, item_id, stackpos, cid):
        found = self._thing_at(pos, stackpos)
        if found is None or getattr(found[2], "id", None) != item_id:
            self.send(self.out.text_message(MODE_STATUS, "You cannot use this object."))
            return
        item = found[2]
        if pos[0] != 0xFFFF and not self._reachable(pos):
            self.send(self.out.text_message(MODE_STATUS, "You are too far away."))
            return
        if not item.type.container:
            self.send(self.out.text_message(MODE_STATUS, "You see %s." % item.type.name))
            return
        if cid >= MAX_CONTAINERS:
            return
        self.containers[cid] = item
        self.send(self.out.open_container(cid, item, has_parent=pos[0] == 0xFFFF))

    def _reachable(self, pos):
        p = self.player.pos
        return pos[2] == p[2] and abs(pos[0] - p[0]) <= 1 and abs(pos[1] - p[1]) <= 1

    def _move(self, origin, thing_id, stackpos, destination, count):
        found = self._thing_at(origin, stackpos)
        refuse = self.out.text_message(MODE_STATUS, "Sorry, not possible.")
        if found is None or getattr(found[2], "id", None) != thing_id or not found[2].type.moveable:
            self.send(refuse)
            return
        holder, index, item = found
        if origin[0] != 0xFFFF and not self._reachable(origin):
            self.send(self.out.text_message(MODE_STATUS, "You are too far away."))
            return
        if destination[0] == 0xFFFF:
            target = self.containers.get(destination[1] & ~CONTAINER_SLOT & 0xFF) if destination[1] & CONTAINER_SLOT else None
            if target is None or target is item or item.type.container or len(target.contents) >= target.type.capacity:
                self.send(refuse)
                return
        else:
            tile = self.world.tile(destination)
            if tile is None or not tile.things or tile.things[0].type.blocking or not in_view(self.player.pos, destination):
                self.send(refuse)
                return
        self._take(holder, index, item, origin)
        if destination[0] == 0xFFFF:
            target.contents.insert(0, item)
            self._container_changed(target, lambda cid: self.out.container_add(cid, 0, item))
        else:
            stack = tile.add(item)
            self._show(destination, lambda out: out.add_thing(destination, stack, item))

    def _take(self, holder, index, item, origin):
        if origin[0] == 0xFFFF:
            holder.contents.pop(index)
            self._container_changed(holder, lambda cid: self.out.container_remove(cid, index))
        else:
            holder.remove(item)
            self._show(origin, lambda out: out.remove_thing(origin, index))
            if item.type.container:
                for cid in [c for c, open_item in self.containers.items() if open_item is item]:
                    del self.containers[cid]
                    self.send(self.out.close_container(cid))

    def _container_changed(self, container, message):
        for cid, open_item in self.containers.items():
            if open_item is container:
                self.send(message(cid))

    # World events.
    def creature_appeared(self, creature):
        if creature is self.player or not self.entered or not in_view(self.player.pos, creature.pos):
            return
        tile = self.world.tile(creature.pos)
        self.send(self.out.add_thing(creature.pos, tile.stackpos(creature), creature))

    def creature_disappeared(self, creature, stackpos):
        if creature.id in self.out.known:
            self.send(self.out.remove_creature(creature))

    def creature_moved(self, creature, origin, old_stackpos, direction):
        if not self.entered:
            return
        if creature is self.player:
            if self.npc_talk and not self._npc_near():
                # Walking away ends the conversation; the NPC remarks on it aloud.
                self._npc_answer("Good bye, %s." % self.player.name, public=True)
                self._end_npc_talk()
            self.send(self.out.move_creature(creature, creature.pos))
            base = origin
            for axis in self._axes(direction):
                self.send(self.out.map_slice(axis, base))
                dx, dy = {NORTH: (0, -1), EAST: (1, 0), SOUTH: (0, 1), WEST: (-1, 0)}[axis]
                base = (base[0] + dx, base[1] + dy, base[2])
            for other in self.world.creatures.values():
                if other.id in self.out.known and not in_view(creature.pos, other.pos) and other is not creature:
                    # The client drops what leaves its view; describe it anew when it comes back.
                    self.out.known.discard(other.id)
            return
        was, now = in_view(self.player.pos, origin), in_view(self.player.pos, creature.pos)
        if was and now and creature.id in self.out.known:
            self.send(self.out.move_creature(creature, creature.pos))
        elif was and creature.id in self.out.known:
            self.send(self.out.remove_creature(creature))
        elif now:
            tile = self.world.tile(creature.pos)
            self.send(self.out.add_thing(creature.pos, tile.stackpos(creature), creature))

    @staticmethod
    def _axes(direction):
        return {NORTH: [NORTH], EAST: [EAST], SOUTH: [SOUTH], WEST: [WEST], NORTH_EAST: [NORTH, EAST],
                SOUTH_EAST: [SOUTH, EAST], SOUTH_WEST: [SOUTH, WEST], NORTH_WEST: [NORTH, WEST]}[direction]

    def creature_turned(self, creature):
        if self.entered and creature.id in self.out.known and in_view(self.player.pos, creature.pos):
            self.send(self.out.turn_creature(creature))

    def creature_health_changed(self, creature):
        if self.entered and creature.id in self.out.known:
            self.send(self.out.creature_health(creature))

    def creature_outfit_changed(self, creature):
        if self.entered and creature.id in self.out.known:
            self.send(self.out.creature_outfit(creature))

    def creature_said(self, creature, mode, text):
        if self.entered and in_view(self.player.pos, creature.pos):
            self.server.statement += 1
            self.send(self.out.talk(self.server.statement, creature, mode, text))


class GameServer:
    def __init__(self, version, accounts, world=None, rsa=TEST_KEY, world_name="Testworld",
                 ping_interval=10.0, monster_interval=2.0, compress_from=framing.COMPRESS_FROM,
                 world_light=WORLD_LIGHT[0], broken_burst=False):
        """world_light: the intensity of the world's light (250 is full daylight). broken_burst:
        the login bursts break, for the client's failure paths (see _enter)."""
        self.version = version
        self.accounts = accounts
        self.world = world or World()
        self.rsa = rsa
        self.world_name = world_name
        self.ping_interval = ping_interval
        self.monster_interval = monster_interval
        self.compress_from = compress_from
        self.world_light = world_light
        self.broken_burst = broken_burst
        self.statement = 0
        self.sessions = set()
        self._server = None
        self._monster_task = None

    def step_delay(self, creature):
        return max(0.2, 150 / max(creature.speed, 1))

    async def start(self, host, port):
        self._server = await asyncio.start_server(self._accept, host, port)
        if self.monster_interval:
            self._monster_task = asyncio.ensure_future(self._wander())
        return self._server.sockets[0].getsockname()[1]

    async def _accept(self, reader, writer):
        session = GameSession(self, reader, writer)
        self.sessions.add(session)
        try:
            await session.run()
        except asyncio.CancelledError:
            pass  # the world is stopping: the connection goes with it
        finally:
            self.sessions.discard(session)

    async def _wander(self):
        while True:
            await asyncio.sleep(self.monster_interval)
            self.world.wander_monster()

    async def stop(self):
        if self._monster_task:
            self._monster_task.cancel()
        if self._server:
            self._server.close()
            for session in list(self.sessions):
                session.writer.close()
            await self._server.wait_closed()


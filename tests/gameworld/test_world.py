import asyncio
import base64
import json
import os
import signal
import socket
import struct
import sys
import tempfile
import unittest
import zlib

from gameworld import framing
from gameworld.accounts import Accounts
from gameworld.gameserver import GameServer
from gameworld.loginserver import HttpLogin, LoginService
from gameworld.messages import in_view
from gameworld.testclient import GameClient, http_login, service_login
from gameworld.versions import MODE_NPC_FROM, MODE_NPC_TO, MODE_SAY, Version
from gameworld.wire import MessageError, Writer
from gameworld.world import NORTH, SOUTH, START, WEST, Item, World

HOST = "127.0.0.1"


class WorldCase(unittest.IsolatedAsyncioTestCase):
    """A game server of one version on a free port; no timers, so every change comes from the test."""

    version = 1098

    async def asyncSetUp(self):
        self.v = Version(self.version)
        self.accounts = Accounts()
        self.world = World(seed=7)
        self.server = GameServer(self.v, self.accounts, world=self.world, ping_interval=0, monster_interval=0)
        self.port = await self.server.start(HOST, 0)
        self.clients = []

    async def asyncTearDown(self):
        for client in self.clients:
            client.close()
        await self.server.stop()

    async def connect(self):
        client = GameClient(self.v)
        self.clients.append(client)
        await client.connect(HOST, self.port)
        return client

    def session_key(self, password="test"):
        """The key the version's account login hands out for the test account."""
        if self.v.http_login:
            return self.accounts.new_session("test")
        return self.accounts.service_session_key("test", password)

    async def enter(self, character="Tester"):
        client = await self.connect()
        client.entry = await client.enter(self.session_key(), character)
        return client

    async def leave(self, client):
        """Closes the client and waits until its character has left the world."""
        client.close()
        for _ in range(4000):
            if client.map.player_id not in self.world.creatures:
                return
            await asyncio.sleep(0.005)
        self.fail("the character stays in the world")


TWO_FACTOR = {"email": "guard@example.org", "password": "pw", "characters": ["Guard"], "token": "424242",
              "premium_until": 4000000000}


class LoginServiceTest(unittest.IsolatedAsyncioTestCase):
    async def test_replies(self):
        accounts = Accounts({**Accounts().accounts, "guard": TWO_FACTOR})
        service = LoginService(Version(1098), accounts, HOST, 7172)
        port = await service.start(HOST, 0)
        listing = {"worlds": [(0, "Testworld", HOST, 7172, 0)], "characters": [(0, "Tester"), (0, "Scout")],
                   "premium": 0, "premium_until": 0}
        try:
            parts = await service_login(HOST, port, 1098, "test", "test")
            self.assertEqual([opcode for opcode, _ in parts], [0x14, 0x28, 0x64])
            self.assertEqual((parts[0][1], parts[2][1]), ("1\nWelcome to Testworld.", listing))
            self.assertEqual(parts[1][1].split("\n")[:3], ["test", "test", ""])
            self.assertEqual(accounts.account_of_service_key(parts[1][1]), "test")

            parts = await service_login(HOST, port, 1098, "guard", "pw", token="424242")
            self.assertEqual([opcode for opcode, _ in parts], [0x0C, 0x14, 0x28, 0x64])
            self.assertEqual((parts[3][1]["premium"], parts[3][1]["premium_until"]), (1, 4000000000))
            self.assertEqual(accounts.account_of_service_key(parts[2][1]), "guard")

            refusals = [
                ("wrong password", ("test", "wrong", ""), [(0x0B, "Account name or password is not correct.")]),
                ("unknown account", ("nobody", "test", ""), [(0x0B, "Account name or password is not correct.")]),
                ("no token", ("guard", "pw", ""), [(0x0D, None)]),
                ("wrong token", ("guard", "pw", "111111"), [(0x0D, None)]),
            ]
            for name, (account, password, token), expected in refusals:
                with self.subTest(name):
                    self.assertEqual(await service_login(HOST, port, 1098, account, password, token), expected)
            # Other versions are refused in the form their clients read.
            for version, opcode in ((1310, 0x0B), (1074, 0x0A)):
                with self.subTest(version=version):
                    self.assertEqual((await service_login(HOST, port, version, "test", "test"))[0][0], opcode)
        finally:
            await service.stop()


class HttpLoginTest(unittest.IsolatedAsyncioTestCase):
    SESSION_KEYS = {"sessionkey", "lastlogintime", "ispremium", "premiumuntil", "status", "returnernotification",
                    "showrewardnews", "isreturner", "fpstracking", "optiontracking", "emailcoderequest"}
    WORLD_KEYS = {"id", "name", "externaladdressprotected", "externalportprotected", "externaladdressunprotected",
                  "externalportunprotected", "previewstate", "location", "anticheatprotection", "pvptype"}
    CHARACTER_KEYS = {"worldid", "name", "level", "vocation", "ismale", "ismaincharacter", "lastlogin", "ishidden",
                      "tutorial", "outfitid", "headcolor", "torsocolor", "legscolor", "detailcolor", "addonsflags",
                      "dailyrewardstate"}

    async def asyncSetUp(self):
        self.accounts = Accounts({**Accounts().accounts, "guard": TWO_FACTOR})
        self.login = HttpLogin(self.accounts, HOST, 7172)
        self.port = await self.login.start(HOST, 0)

    async def asyncTearDown(self):
        await self.login.stop()

    async def test_accepted_login(self):
        status, reply = await http_login(HOST, self.port, {"email": "test", "password": "test", "stayloggedin": True,
                                                           "type": "login"})
        self.assertEqual(status, 200)
        session, play = reply["session"], reply["playdata"]
        self.assertEqual(set(session), self.SESSION_KEYS)
        self.assertEqual(len(base64.b64decode(session["sessionkey"], validate=True)), 16)
        self.assertEqual(self.accounts.account_of_session(session["sessionkey"]), "test")
        self.assertEqual((session["ispremium"], session["premiumuntil"], session["status"]), (False, 0, "active"))
        world, = play["worlds"]
        self.assertEqual(set(world), self.WORLD_KEYS)
        self.assertEqual((world["externaladdressprotected"], world["externalportprotected"],
                          world["externaladdressunprotected"], world["externalportunprotected"]),
                         (HOST, 7172, HOST, 7172))
        self.assertEqual([c["name"] for c in play["characters"]], ["Tester", "Scout"])
        for character in play["characters"]:
            self.assertEqual(set(character), self.CHARACTER_KEYS)
            self.assertEqual(character["worldid"], world["id"])
            self.assertEqual((character["outfitid"], character["headcolor"], character["torsocolor"],
                              character["legscolor"], character["detailcolor"]), (1, 78, 69, 58, 76))

    async def test_accounts_are_found_by_email_and_two_factor_wants_the_token(self):
        cases = [
            ("name in place of the e-mail", {"email": "guard", "password": "pw"}, 3),
            ("no token", {"email": "guard@example.org", "password": "pw"}, 6),
            ("wrong token", {"email": "guard@example.org", "password": "pw", "token": "111111"}, 6),
            ("token", {"email": "guard@example.org", "password": "pw", "token": "424242"}, None),
        ]
        for name, request, code in cases:
            with self.subTest(name):
                status, reply = await http_login(HOST, self.port, {**request, "type": "login"})
                self.assertEqual(status, 200)
                self.assertEqual(reply.get("errorCode"), code)
                if code is None:
                    self.assertEqual(self.accounts.account_of_session(reply["session"]["sessionkey"]), "guard")
                    self.assertTrue(reply["session"]["ispremium"])

    async def test_refusals_are_status_200_with_an_error_code(self):
        cases = [
            ("wrong password", {"email": "test", "password": "nope", "type": "login"}, "POST", 3),
            ("unknown e-mail", {"email": "x@y", "password": "test", "type": "login"}, "POST", 3),
            ("no password", {"email": "test", "type": "login"}, "POST", 3),
            ("other type", {"email": "test", "password": "test", "type": "news"}, "POST", 2),
            ("no type", {"email": "test", "password": "test"}, "POST", 2),
            ("not an object", [1, 2], "POST", 2),
            ("not JSON", b"{email", "POST", 2),
            ("not a POST", {"email": "test", "password": "test", "type": "login"}, "GET", 2),
        ]
        for name, request, method, code in cases:
            with self.subTest(name):
                status, reply = await http_login(HOST, self.port, request, method=method)
                self.assertEqual((status, reply["errorCode"]), (200, code))
                self.assertTrue(reply["errorMessage"])
                self.assertNotIn("session", reply)


class GameLoginTest(WorldCase):
    # The world's messages from the login on, in order: login success and pending game, then (after
    # the client's enter game) one frame; 1310's login scripts speak before enter game.
    BURST = [0x0F, 0x64, 0x9F, 0xA0, 0xA1, 0xA2, 0xA7] + [0x79, 0x79, 0x78, 0x79, 0x79, 0x78, 0x79, 0x79, 0x79, 0x79]
    BURST += [0x82, 0x8D]
    # Each ends with the channel and the backpack reopened; 1513 turns features on first.
    REOPENED = [0xAC, 0x6E, 0x32]
    ENTRY = {1098: [0x17, 0x0A] + BURST + [0xB4, 0xD2] + REOPENED,
             1310: [0x17, 0x0A, 0xEF, 0x86, 0xD2, 0x85] + BURST + [0xB4] + REOPENED,
             1513: [0x43, 0x17, 0x0A, 0xEF, 0x86, 0xD2, 0x85] + BURST + [0xB4] + REOPENED}

    async def test_both_versions_enter_the_world(self):
        for version, opcodes in self.ENTRY.items():
            with self.subTest(version=version):
                self.v = self.server.version = Version(version)
                client = await self.enter()
                self.assertEqual([m.opcode for m in client.entry], opcodes)
                cmap = client.map
                self.assertEqual(cmap.center, START)
                player = self.world.creatures[cmap.player_id]
                self.assertEqual(player.name, "Tester")
                self.assertIn(("creature", player.id), cmap.tiles[START])
                self.assertEqual(cmap.creature_named("Echo")[1]["pos"], self.world.npc.pos)
                self.assertEqual(cmap.creature_named("Rat")[1]["pos"], self.world.monster.pos)
                self.assertEqual(cmap.tiles[(101, 101, 7)][-1], ("item", 114, 1))
                fields = {m.opcode: m.fields for m in client.entry}
                self.assertEqual(fields[0xA0]["health"], (185, 185))
                self.assertEqual(fields[0xA0]["level"], 8)
                self.assertEqual(fields[0x8D], {"id": player.id, "light": (0, 215)})
                self.assertEqual(fields[0x32], {"opcode": 0, "data": ""})
                self.assertEqual((fields[0xD2]["name"], fields[0xD2]["online"]), ("Friend", 0))
                self.assertEqual([m.fields["item"][1] for m in client.entry if m.opcode == 0x78], [114, 120])
                self.assertEqual(fields[0xAC], {"id": 7, "name": "Help", "members": ["Tester"], "invited": []})
                self.assertEqual((fields[0x6E]["id"], fields[0x6E]["item"], fields[0x6E]["items"]), (0, ("item", 114, 1), []))
                if version == 1513:
                    self.assertEqual(fields[0x43], {"features": [(101, 1), (102, 1), (103, 1), (118, 1)]})
                    self.assertEqual(fields[0x86]["dust_limits"], (100, 225))
                    self.assertEqual(fields[0xA1]["base_capacity"], 470)
                if version >= 1310:
                    self.assertEqual(fields[0x85], {"kind": 1, "value": 0})
                    self.assertEqual(fields[0xEF], {"time": (12, 0)})
                await self.leave(client)

    async def test_first_login_of_a_character_opens_the_outfit_window(self):
        # Scout has never logged in: the login script opens the outfit window, ahead of the login
        # success at 1310, ahead of the welcome text at 1098; the second login is a returning one.
        first = {1098: self.ENTRY[1098][:-5] + [0xC8] + self.ENTRY[1098][-5:], 1310: [0xC8] + self.ENTRY[1310],
                 1513: self.ENTRY[1513][:1] + [0xC8] + self.ENTRY[1513][1:]}
        looks = {1098: {"outfit": (1, (78, 69, 58, 76), 0), "looks": [(1, "Citizen", 0)], "mounts": []},
                 1310: {"outfit": (1, (78, 69, 58, 76), 0), "looks": [(1, "Citizen", 0)], "mounts": [], "familiars": []}}
        looks[1513] = dict(looks[1310], extras=[[], [], [], []])
        for version in (1098, 1310, 1513):
            with self.subTest(version=version):
                self.v = self.server.version = Version(version)
                self.accounts.accounts["test"]["new"] = ["Scout"]
                client = await self.enter("Scout")
                self.assertEqual([m.opcode for m in client.entry], first[version])
                window, = [m.fields for m in client.entry if m.opcode == 0xC8]
                self.assertEqual(window, looks[version])
                await self.leave(client)
                client = await self.enter("Scout")
                self.assertEqual([m.opcode for m in client.entry], self.ENTRY[version])
                await self.leave(client)

    async def test_world_light_and_broken_bursts_are_options(self):
        self.server.world_light = 0
        client = await self.enter()
        self.assertEqual([m.fields for m in client.entry if m.opcode == 0x82], [{"light": (0, 215)}])
        await self.leave(client)
        self.server.broken_burst = True
        for version in (1098, 1310):
            with self.subTest(version=version):
                self.v = self.server.version = Version(version)
                # Tester's burst stops halfway through the map description.
                client = await self.connect()
                await client.login(self.session_key(), "Tester")
                self.assertEqual([m.opcode for m in await client.recv_until(0x0A)], [0x17, 0x0A])
                client.send(b"\x0F")
                with self.assertRaisesRegex(MessageError, "message ends"):
                    await client.recv_frame()
                client.close()
                # Scout's never comes.
                scout = await self.connect()
                await scout.login(self.session_key(), "Scout")
                self.assertEqual([m.opcode for m in await scout.recv_until(0x0A)], [0x17, 0x0A])
                # A ping after the enter game: its answer is the next thing that comes.
                scout.send(b"\x0F")
                scout.send(b"\x1D")
                self.assertEqual([m.raw for m in await scout.recv_frame()], [b"\x1E"])
                await self.leave(scout)
                await self.leave(client)

    async def test_framing_of_the_login(self):
        cases = [(1098, 10), (1310, 10), (1310, 2)]
        for version, os_code in cases:
            with self.subTest(version=version, os=os_code):
                self.v = self.server.version = Version(version)
                client = GameClient(self.v, os_code)
                self.clients.append(client)
                await client.connect(HOST, self.port)
                if version == 1310 and os_code == 2:
                    # A client that reads checksums from the server after the login.
                    client.framer.recv_field = framing.ADLER
                client.entry = await client.enter(self.session_key())
                challenge, first, burst = client.frames
                # The challenge: a checksum in the 4-byte field, then its own size word.
                self.assertEqual(struct.unpack_from("<I", challenge)[0], zlib.adler32(challenge[4:]))
                self.assertEqual(challenge[4:7], b"\x06\x00\x1F")
                sequenced = version == 1310 and 4 <= os_code <= 12
                fields = [struct.unpack_from("<I", frame)[0] for frame in (first, burst)]
                if sequenced:
                    # Numbered from 0 after the login; the burst is one compressed frame.
                    self.assertEqual(fields, [0, 1 | framing.COMPRESSED_BIT])
                    self.assertEqual(client.framer.compressed_frames, 1)
                else:
                    self.assertEqual(fields, [zlib.adler32(first[4:]), zlib.adler32(burst[4:])])
                    self.assertEqual(client.framer.compressed_frames, 0)
                # The extended opcode closes the burst, inside its frame.
                self.assertEqual(client.entry[-1].raw, b"\x32\x00\x00\x00")
                await self.leave(client)

    async def test_refused_logins_get_the_reason(self):
        cases = [
            ("wrong password", 1098, self.accounts.service_session_key("test", "nope"), "Tester",
             "Account name or password is not correct."),
            ("not a login service key", 1098, "test", "Tester", "Account name or password is not correct."),
            ("other account's character", 1098, self.accounts.service_session_key("test", "test"), "Nobody",
             "Character Nobody is not on this account."),
            ("unknown session", 1310, base64.b64encode(bytes(16)).decode(), "Tester",
             "Your session has expired. Please log in again."),
            ("not Base64", 1310, "not a key!", "Tester", "Your session has expired. Please log in again."),
        ]
        for name, version, key, character, text in cases:
            with self.subTest(name):
                self.v = self.server.version = Version(version)
                client = await self.connect()
                await client.login(key, character)
                reply = await client.recv()
                self.assertEqual((reply.opcode, reply.fields), (0x14, {"text": text}))
                self.assertIsNone(await client.recv())
        self.assertEqual(len(self.world.creatures), 2)

    async def test_wrong_challenge_closes_without_a_login(self):
        client = await self.connect()
        await client.login(self.session_key(), "Tester", answer_challenge=False)
        self.assertEqual((await client.recv()).raw, Writer().u8(0x14).string("Your login does not answer the challenge.").bytes())
        self.assertIsNone(await client.recv())

    async def test_same_character_twice_is_refused(self):
        await self.enter()
        client = await self.connect()
        await client.login(self.session_key(), "Tester")
        self.assertEqual((await client.recv()).opcode, 0x14)


class RealServerFormsTest(WorldCase):
    """What real servers of each version write and read, for the cases a client misreads when it
    lacks their feature: channels with name lists, NPC trade amounts, cancelled targets, death,
    a browsed field."""

    VERSIONS = (1098, 1310, 1513)

    def say(self, client, text, mode=MODE_SAY):
        client.send(Writer().u8(0x96).u8(self.v.mode_code(mode)).string(text).bytes())

    async def answers(self, client, *lines):
        """What the world sends back to the lines ((mode, text) each, or a raw message): talk as
        (speaker, mode, text), NPC trade messages and text messages by opcode, up to the answer of
        a ping sent behind them."""
        for line in lines:
            client.send(line) if isinstance(line, bytes) else self.say(client, line[1], line[0])
        client.send(b"\x1D")
        seen = []
        for message in (await client.recv_until(0x1E))[:-1]:
            if message.opcode == 0xAA:
                seen.append((message.fields["name"], message.fields["mode"], message.fields["text"]))
            elif message.opcode in (0x7A, 0x7B, 0x7C, 0xB4):
                seen.append(message.opcode)
        return seen

    async def each_version(self, body):
        """body(version, client) with a character in the world of each version."""
        for version in self.VERSIONS:
            with self.subTest(version=version):
                self.v = self.server.version = Version(version)
                client = await self.enter()
                try:
                    await body(version, client)
                finally:
                    await self.leave(client)

    async def test_channels_open_with_their_name_lists(self):
        async def body(version, client):
            client.send(b"\x97")
            self.assertEqual((await client.recv_until(0xAB))[-1].fields,
                             {"channels": [(3, "World Chat"), (5, "Trade"), (7, "Help")]})
            client.send(b"\x98\x05\x00")
            self.assertEqual((await client.recv_until(0xAC))[-1].fields,
                             {"id": 5, "name": "Trade", "members": ["Tester"], "invited": []})
            client.send(b"\xAA")
            self.assertEqual((await client.recv_until(0xB2))[-1].fields,
                             {"id": 0x100, "name": "Tester's Channel", "members": ["Tester"], "invited": ["Friend"]})
        await self.each_version(body)

    async def test_npc_trade_reads_the_amount_width_of_its_version(self):
        async def body(version, client):
            self.say(client, "hi")
            self.say(client, "trade", MODE_NPC_TO)
            messages = await client.recv_until(0x7B)
            offer, goods = messages[-2].fields, messages[-1].fields
            self.assertEqual(offer["npc"], "Echo")
            self.assertEqual(offer["offers"][0], (122, 0, "apple", 150, 3, 1))
            self.assertEqual(offer["offers"][2][4:], (0xFFFFFFFF, 40))
            self.assertEqual(goods, {"money": 2000 if version < 1281 else None, "goods": [(120, 1)]})
            # 300 apples need the 16-bit amount that 13.10 and 15.13 read; 10.98 reads 8 bits.
            wide = version >= 1310
            amount = 300 if wide else 3
            buy = Writer().u8(0x7A).u16(122).u8(0)
            (buy.u16 if wide else buy.u8)(amount)
            client.send(buy.u8(0).u8(0).bytes())
            text, goods = (m.fields for m in (await client.recv_until(0x7B))[-2:])
            self.assertEqual(text["text"], "Bought %dx apple for %d gold." % (amount, amount * 3))
            self.assertEqual(goods["goods"], [(120, 1), (122, amount)])
            sell = Writer().u8(0x7B).u16(120).u8(0)
            (sell.u16 if wide else sell.u8)(1)
            client.send(sell.u8(0).bytes())
            text, goods = (m.fields for m in (await client.recv_until(0x7B))[-2:])
            self.assertEqual((text["text"], goods["goods"]), ("Sold 1x sword for 50 gold.", [(122, amount)]))
            if wide:
                # The 8-bit form is one byte short for these servers: they end the session.
                client.send(Writer().u8(0x7B).u16(122).u8(0).u8(1).u8(0).bytes())
                self.assertIsNone(await client.recv())
        await self.each_version(body)

    async def test_a_greeted_npc_hears_the_player_only_on_the_npc_channel(self):
        hello = ("Echo", MODE_NPC_FROM, "Hello, Tester! Say trade to see my offers.")
        bye = ("Echo", MODE_NPC_FROM, "Good bye, Tester.")
        offers = ("Echo", MODE_NPC_FROM, "Have a look at my offers.")

        async def body(version, client):
            buy = Writer().u8(0x7A).u16(122).u8(0)
            buy = (buy.u16 if version >= 1310 else buy.u8)(1).u8(0).u8(0).bytes()
            # Plain talk is heard and repeated until a greeting, which the NPC answers to the
            # player alone on the NPC channel; then only the NPC channel reaches it: plain "trade"
            # is talk to the others, the NPC channel's opens the trade and is not shown to anyone.
            cases = [
                ([(MODE_SAY, "trade")], [("Tester", MODE_SAY, "trade"), ("Echo", MODE_SAY, "Tester said: trade")]),
                ([(MODE_SAY, "Hello there")], [("Tester", MODE_SAY, "Hello there"), hello]),
                ([(MODE_SAY, "trade"), (MODE_SAY, "bye")], [("Tester", MODE_SAY, "trade"), ("Tester", MODE_SAY, "bye")]),
                ([(MODE_NPC_TO, "trade")], [offers, 0x7A, 0x7B]),
                ([(MODE_NPC_TO, "hi")], [("Echo", MODE_NPC_FROM, "Tester said: hi")]),
                # A farewell ends the conversation and closes the trade window.
                ([(MODE_NPC_TO, "bye")], [bye, 0x7C]),
                ([buy], [0xB4]),
                ([(MODE_SAY, "trade")], [("Tester", MODE_SAY, "trade"), ("Echo", MODE_SAY, "Tester said: trade")]),
                ([(MODE_NPC_TO, "trade")], [("Echo", MODE_NPC_FROM, "Tester said: trade")]),
                ([(MODE_NPC_TO, "hi"), (MODE_NPC_TO, "trade")], [hello, offers, 0x7A, 0x7B]),
                # A step out of its hearing ends it too; the NPC says so aloud.
                ([b"\x68"], [("Echo", MODE_SAY, "Good bye, Tester."), 0x7C]),
                ([(MODE_NPC_TO, "trade")], []),
                ([b"\x66", (MODE_NPC_TO, "trade")], [("Echo", MODE_NPC_FROM, "Tester said: trade")]),
            ]
            for lines, expected in cases:
                self.assertEqual(await self.answers(client, *lines), expected, lines)
        await self.each_version(body)

    async def test_npc_talk_reaches_only_the_player_it_is_meant_for(self):
        first = await self.enter()
        second = await self.enter("Scout")
        self.assertEqual(await self.answers(first, (MODE_SAY, "hi")),
                         [("Tester", MODE_SAY, "hi"), ("Echo", MODE_NPC_FROM, "Hello, Tester! Say trade to see my offers.")])
        self.assertEqual(await self.answers(first, (MODE_NPC_TO, "trade"), (MODE_SAY, "trade")),
                         [("Echo", MODE_NPC_FROM, "Have a look at my offers."), 0x7A, 0x7B, ("Tester", MODE_SAY, "trade")])
        # The other player heard the plain talk only.
        self.assertEqual(await self.answers(second), [("Tester", MODE_SAY, "hi"), ("Tester", MODE_SAY, "trade")])

    async def test_a_killed_target_cancels_the_attack_and_a_death_has_its_penalty(self):
        async def body(version, client):
            rat = self.world.monster
            for sequence in range(7, 12):
                client.send(Writer().u8(0xA1).u32(rat.id).u32(sequence).bytes())
            self.assertEqual((await client.recv_until(0xA3))[-1].fields, {"sequence": 11})
            self.say(client, "!die")
            self.assertEqual((await client.recv_until(0x28))[-1].fields, {"type": 0, "penalty": 10})
        await self.each_version(body)

    async def test_a_browsed_field_opens_as_a_container(self):
        async def body(version, client):
            client.send(Writer().u8(0xCB).position((101, 101, 7)).bytes())
            field = (await client.recv_until(0x6E))[-1].fields
            # The backpack reopened at login holds container 0.
            self.assertEqual((field["id"], field["name"], field["items"]), (1, "browse field", [("item", 114, 1)]))
        await self.each_version(body)


class PlayTest(WorldCase):
    async def test_walk_step_is_answered_by_a_move_and_a_slice(self):
        for version in (1098, 1310):
            with self.subTest(version=version):
                self.v = self.server.version = Version(version)
                client = await self.enter()
                player_id = client.map.player_id
                client.send(b"\x66")  # east
                messages = await client.recv_until(0x66)
                self.assertEqual([m.opcode for m in messages], [0x6D, 0x66])
                self.assertEqual(client.map.center, (101, 100, 7))
                self.assertEqual(client.map.creatures[player_id]["pos"], (101, 100, 7))
                # The new column (x = 101 + 9) arrived.
                self.assertIn(client.map.tiles[(110, 94, 7)][0][1], (100, 101))
                # A diagonal step brings a row and a column.
                client.send(b"\x6B")  # south-east
                messages = await client.recv_until(0x66)
                self.assertEqual([m.opcode for m in messages], [0x6D, 0x67, 0x66])
                self.assertEqual(client.map.center, (102, 101, 7))
                await self.leave(client)

    async def test_blocked_step_is_cancelled(self):
        client = await self.enter()
        self.world.add_item((100, 99, 7), Item(111))  # a rock north of the player
        client.send(b"\x65")
        self.assertEqual((await client.recv_until(0xB5))[-1].raw, b"\xB5\x02")  # still facing south
        self.assertEqual(self.world.creatures[client.map.player_id].pos, START)
        self.assertEqual(client.map.center, START)

    async def test_talk_is_echoed_and_the_npc_answers(self):
        client = await self.enter()
        # The client's text is single-byte (Latin-1): "grüße café".
        text = b"gr\xfc\xdfe caf\xe9"
        client.send(Writer().u8(0x96).u8(self.v.mode_code(MODE_SAY)).u16(len(text)).raw(text).bytes())
        first = (await client.recv_until(0xAA))[-1]
        second = (await client.recv_until(0xAA))[-1]
        said = [(m.fields["name"], m.fields["level"], m.fields["mode"], m.fields["pos"]) for m in (first, second)]
        self.assertEqual(said, [("Tester", 1, MODE_SAY, START), ("Echo", 1, MODE_SAY, self.world.npc.pos)])
        for message, written in ((first, text), (second, b"Tester said: " + text)):
            self.assertTrue(message.raw.endswith(struct.pack("<H", len(written)) + written), message.raw)
        self.assertNotEqual(first.fields["statement"], second.fields["statement"])
        # The NPC answers in another shirt.
        self.assertEqual((await client.recv_until(0x8E))[-1].fields,
                         {"id": self.world.npc.id, "outfit": (1, (95, (114 + 19) % 133, 0, 76))})

    async def test_attacks_change_the_targets_health(self):
        client = await self.enter()
        rat = self.world.monster
        healths = []
        for sequence in range(1, 6):
            client.send(Writer().u8(0xA1).u32(rat.id).u32(sequence).bytes())
            messages = await client.recv_until(0x8C)
            healths.append(messages[-1].fields["health"])
        self.assertEqual(healths, [80, 60, 40, 20, 0])
        # Back on its feet at once, and the attack that killed it ends with its sequence number.
        self.assertEqual((await client.recv_until(0x8C))[-1].fields, {"id": rat.id, "health": 100})
        self.assertEqual((await client.recv_until(0xA3))[-1].fields, {"sequence": 5})
        # Each hit shows a missile from the player to the rat and an effect on it.
        shown = [(m.opcode, m.fields) for m in messages[:-1]]
        if self.v.version >= 1203:
            dx, dy = rat.pos[0] - START[0], rat.pos[1] - START[1]
            self.assertEqual(shown, [(0x83, {"pos": START, "effects": [], "missiles": [(4, 1, dx, dy)]}),
                                     (0x83, {"pos": rat.pos, "effects": [1], "missiles": []})])
        else:
            self.assertEqual(shown, [(0x85, {"from": START, "to": rat.pos, "missile": 1}),
                                     (0x83, {"pos": rat.pos, "effects": [1], "missiles": []})])

    async def test_open_bag_and_move_items_between_it_and_the_floor(self):
        for version in (1098, 1310):
            with self.subTest(version=version):
                self.v = self.server.version = Version(version)
                self.world = self.server.world = World(seed=7)
                client = await self.enter()
                bag_pos = (101, 101, 7)
                client.send(Writer().u8(0x82).position(bag_pos).u16(114).u8(1).u8(0).bytes())
                opened = (await client.recv_until(0x6E))[-1].fields
                self.assertEqual((opened["id"], opened["item"][1], opened["name"], opened["capacity"]), (0, 114, "bag", 8))
                self.assertEqual(opened["items"], [("item", 113, 30), ("item", 122, 3), ("item", 121, 1)])

                # The shield (slot 2) to the floor east of the player, and back into the bag.
                floor = (101, 100, 7)
                client.send(Writer().u8(0x78).position((0xFFFF, 0x40, 2)).u16(121).u8(2).position(floor).u8(1).bytes())
                messages = await client.recv_until(0x6A)
                self.assertEqual(messages[0].raw, Writer().u8(0x72).u8(0).u16(2).u16(0).bytes())
                self.assertEqual(client.map.tiles[floor][-1], ("item", 121, 1))
                self.assertEqual([i.id for i in self.world.tile(floor).things], [100, 121])
                client.send(Writer().u8(0x78).position(floor).u16(121).u8(1).position((0xFFFF, 0x40, 0)).u8(1).bytes())
                messages = await client.recv_until(0x70)
                self.assertEqual(messages[0].raw, Writer().u8(0x6C).position(floor).u8(1).bytes())
                self.assertEqual(messages[-1].fields, {"id": 0, "slot": 0, "item": ("item", 121, 1)})
                self.assertEqual([i.id for i in self.world.tile(bag_pos).things[1].contents], [121, 113, 122])

                client.send(b"\x87\x00")
                self.assertEqual((await client.recv_until(0x6F))[-1].raw, b"\x6F\x00")
                await self.leave(client)

    async def test_moves_that_cannot_happen_are_refused(self):
        client = await self.enter()
        far = (102, 102, 7)  # the coins, two squares away
        cases = [
            ("too far", Writer().u8(0x78).position(far).u16(113).u8(1).position((100, 101, 7)).u8(25)),
            ("wrong id", Writer().u8(0x78).position((101, 101, 7)).u16(120).u8(1).position((100, 101, 7)).u8(1)),
            ("closed container", Writer().u8(0x78).position((0xFFFF, 0x41, 0)).u16(113).u8(0).position((100, 101, 7)).u8(1)),
            ("ground", Writer().u8(0x78).position((101, 100, 7)).u16(100).u8(0).position((100, 101, 7)).u8(1)),
        ]
        for name, message in cases:
            with self.subTest(name):
                client.send(message.bytes())
                reply = (await client.recv_until(0xB4))[-1]
                self.assertIn("not possible" if name != "too far" else "too far", reply.fields["text"])
        self.assertEqual(self.world.tile(far).things[-1].count, 25)

    async def test_auto_walk_follows_the_path_and_stops_at_an_obstacle(self):
        self.server.step_delay = lambda creature: 0
        client = await self.enter()
        # East, east, south-east, then north into a rock: three steps and a cancel.
        self.world.add_item((103, 100, 7), Item(111))
        client.send(Writer().u8(0x64).u8(4).u8(1).u8(1).u8(8).u8(3).bytes())
        messages = await client.recv_until(0xB5)
        self.assertEqual([m.opcode for m in messages if m.opcode == 0x6D], [0x6D] * 3)
        self.assertEqual(self.world.creatures[client.map.player_id].pos, (103, 101, 7))
        self.assertEqual(client.map.center, (103, 101, 7))

    async def test_ping_is_answered(self):
        client = await self.enter()
        client.send(b"\x1D")
        self.assertEqual((await client.recv_until(0x1E))[-1].raw, b"\x1E")

    async def test_monster_moves_are_sent_to_those_who_see_them(self):
        client = await self.enter()
        rat = self.world.monster
        expected_opcodes = {(True, True): [0x6D], (True, False): [0x6C], (False, True): [0x6A], (False, False): []}
        seen_cases = set()
        # From (96, 103) south past the view's bottom edge (y 107), a step aside, and back.
        for direction in [SOUTH] * 5 + [WEST] + [NORTH] * 5:
            before = rat.pos
            self.assertTrue(self.world.move_creature(rat, direction))
            case = (in_view(START, before), in_view(START, rat.pos))
            seen_cases.add(case)
            client.send(b"\x1D")  # the ping's answer marks the end of what the step sent
            messages = await client.recv_until(0x1E)
            self.assertEqual([m.opcode for m in messages[:-1]], expected_opcodes[case], (before, rat.pos))
            on_map = any(("creature", rat.id) in things for things in client.map.tiles.values())
            self.assertEqual(on_map, case[1])
            if on_map:
                self.assertEqual(client.map.creatures[rat.id]["pos"], rat.pos)
        self.assertEqual(seen_cases, set(expected_opcodes))

    async def test_the_monster_wanders_inside_its_area(self):
        (x0, x1), (y0, y1) = self.world.monster_area
        for _ in range(50):
            self.assertTrue(self.world.wander_monster())
            x, y, _ = self.world.monster.pos
            self.assertTrue(x0 <= x <= x1 and y0 <= y <= y1, self.world.monster.pos)

    async def test_second_player_appears_to_the_first(self):
        first = await self.enter("Tester")
        await self.enter("Scout")
        message = (await first.recv_until(0x6A))[-1]
        self.assertEqual(first.map.creature_named("Scout")[1]["pos"], message.fields["pos"])


class CommandLineTest(unittest.IsolatedAsyncioTestCase):
    async def test_start_announces_ports_serves_and_stops_on_sigterm(self):
        here = os.path.dirname(os.path.abspath(__file__))
        with tempfile.TemporaryDirectory() as folder:
            log = os.path.join(folder, "world.log")
            process = await asyncio.create_subprocess_exec(
                sys.executable, "-m", "gameworld", "--version", "1098", "--port", "0", "--login-port", "0",
                "--log", log, cwd=os.path.dirname(here), stdout=asyncio.subprocess.PIPE)
            try:
                ports = json.loads(await asyncio.wait_for(process.stdout.readline(), 20))
                self.assertEqual((ports["version"], ports["login"]), (1098, "service"))
                parts = await service_login(HOST, ports["login_port"], 1098, "test", "test")
                self.assertEqual(parts[-1][1]["worlds"][0][3], ports["game_port"])
                process.send_signal(signal.SIGTERM)
                self.assertEqual(await asyncio.wait_for(process.wait(), 20), 0)
            finally:
                if process.returncode is None:
                    process.kill()
                    await process.wait()
            with open(log) as f:
                self.assertIn("game port %d" % ports["game_port"], f.read())

    async def test_a_port_held_by_another_program_stops_the_world_with_one_line(self):
        here = os.path.dirname(os.path.abspath(__file__))
        with socket.create_server((HOST, 0)) as held:
            port = held.getsockname()[1]
            for option, name in (("--port", "game"), ("--login-port", "login")):
                with self.subTest(port=name):
                    ports = {"--port": "0", "--login-port": "0", option: str(port)}
                    process = await asyncio.create_subprocess_exec(
                        sys.executable, "-m", "gameworld", *(a for pair in ports.items() for a in pair),
                        cwd=os.path.dirname(here), stdout=asyncio.subprocess.PIPE, stderr=asyncio.subprocess.PIPE)
                    out, err = await asyncio.wait_for(process.communicate(), 20)
                    self.assertEqual((process.returncode, out), (3, b""))
                    self.assertEqual(err.decode(), "gameworld: the %s port %d on %s is in use\n" % (name, port, HOST))


if __name__ == "__main__":
    unittest.main()

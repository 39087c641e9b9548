import asyncio
import json
import os
import signal
import sys
import tempfile
import unittest

from gameworld.accounts import Accounts
from gameworld.gameserver import GameServer
from gameworld.loginserver import HttpLogin, LoginService
from gameworld.messages import in_view
from gameworld.testclient import GameClient, http_login, read_open_container, read_talk, service_login
from gameworld.versions import MODE_SAY, Version
from gameworld.wire import Reader, Writer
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

    async def enter(self, character="Tester"):
        client = await self.connect()
        key = self.accounts.new_session("test") if self.v.has(69) else ""
        await client.enter(character=character, session_key=key)
        return client

    async def leave(self, client):
        """Closes the client and waits until its character has left the world."""
        client.close()
        for _ in range(4000):
            if client.map.player_id not in self.world.creatures:
                return
            await asyncio.sleep(0.005)
        self.fail("the character stays in the world")


class LoginServiceTest(unittest.IsolatedAsyncioTestCase):
    async def test_character_list_and_refusals(self):
        service = LoginService(Version(1098), Accounts(), HOST, 7172)
        port = await service.start(HOST, 0)
        try:
            reply = await service_login(HOST, port, 1098, "test", "test")
            self.assertEqual(reply, ("characters", [(0, "Testworld", HOST, 7172)], [(0, "Tester"), (0, "Scout")], 0))
            self.assertEqual(await service_login(HOST, port, 1098, "test", "wrong"),
                             ("error", "Account name or password is not correct."))
            self.assertEqual((await service_login(HOST, port, 1310, "test", "test"))[0], "error")
        finally:
            await service.stop()


class HttpLoginTest(unittest.IsolatedAsyncioTestCase):
    async def test_replies(self):
        accounts = Accounts()
        login = HttpLogin(accounts, HOST, 7172)
        port = await login.start(HOST, 0)
        try:
            status, reply = await http_login(HOST, port, {"email": "test", "password": "test", "stayloggedin": True,
                                                          "type": "login"})
            self.assertEqual(status, 200)
            self.assertEqual(accounts.account_of_session(reply["session"]), "test")
            world = reply["playdata"]["worlds"][0]
            self.assertEqual((world["externaladdress"], world["externalport"]), (HOST, 7172))
            self.assertEqual([c["name"] for c in reply["playdata"]["characters"]], ["Tester", "Scout"])
            self.assertTrue(all(c["worldid"] == world["id"] for c in reply["playdata"]["characters"]))

            for request in ({"email": "test", "password": "nope", "type": "login"}, {"email": "test"}, [1, 2]):
                with self.subTest(request=request):
                    status, reply = await http_login(HOST, port, request)
                    self.assertEqual(status, 200)
                    self.assertNotEqual(reply["errorCode"], 0)
                    self.assertNotIn("session", reply)
        finally:
            await login.stop()


class GameLoginTest(WorldCase):
    async def test_both_versions_enter_the_world(self):
        for version in (1098, 1310):
            with self.subTest(version=version):
                self.v = Version(version)
                self.server.version = self.v
                client = await self.enter()
                cmap = client.map
                self.assertEqual(cmap.center, START)
                player = self.world.creatures[cmap.player_id]
                self.assertEqual(player.name, "Tester")
                self.assertIn(("creature", player.id), cmap.tiles[START])
                self.assertEqual(cmap.creature_named("Echo")[1]["pos"], self.world.npc.pos)
                self.assertEqual(cmap.creature_named("Rat")[1]["pos"], self.world.monster.pos)
                self.assertEqual(cmap.tiles[(101, 101, 7)][-1], ("item", 114, 1))
                # 1310 sends its large messages compressed; 1098 has no way to.
                self.assertEqual(client.framer.compressed_frames > 0, version == 1310)
                await self.leave(client)

    async def test_refused_logins_get_the_reason(self):
        cases = [
            ("wrong password", dict(password="nope"), "Account name or password is not correct."),
            ("other account's character", dict(character="Nobody"), "Character Nobody is not on this account."),
        ]
        for name, login, text in cases:
            with self.subTest(name):
                client = await self.connect()
                await client.login(**{"account": "test", "password": "test", "character": "Tester", **login})
                reply = await client.recv()
                r = Reader(reply)
                self.assertEqual((r.u8(), r.string()), (0x14, text))
                self.assertIsNone(await client.recv())
        self.assertEqual(len(self.world.creatures), 2)

    async def test_wrong_challenge_closes_without_a_login(self):
        client = await self.connect()
        await client.login("test", "test", "Tester", answer_challenge=False)
        self.assertEqual(await client.recv(), Writer().u8(0x14).string("Your login does not answer the challenge.").bytes())
        self.assertIsNone(await client.recv())

    async def test_same_character_twice_is_refused(self):
        await self.enter()
        client = await self.connect()
        await client.login("test", "test", "Tester")
        self.assertEqual(Reader(await client.recv()).u8(), 0x14)


class SessionKeyTest(WorldCase):
    version = 1310

    async def test_unknown_session_key_is_refused(self):
        client = await self.connect()
        await client.login(character="Tester", session_key="not-a-session")
        r = Reader(await client.recv())
        self.assertEqual((r.u8(), r.string()), (0x14, "Your session has expired. Please log in again."))


class PlayTest(WorldCase):
    async def test_walk_step_is_answered_by_a_move_and_a_slice(self):
        for version in (1098, 1310):
            with self.subTest(version=version):
                self.v = self.server.version = Version(version)
                client = await self.enter()
                player_id = client.map.player_id
                client.send(b"\x66")  # east
                messages = await client.recv_until(0x66)
                self.assertEqual([m[0] for m in messages], [0x6D, 0x66])
                self.assertEqual(client.map.center, (101, 100, 7))
                self.assertEqual(client.map.creatures[player_id]["pos"], (101, 100, 7))
                # The new column (x = 101 + 9) arrived.
                self.assertIn(client.map.tiles[(110, 94, 7)][0][1], (100, 101))
                # A diagonal step brings a row and a column.
                client.send(b"\x6B")  # south-east
                messages = await client.recv_until(0x66)
                self.assertEqual([m[0] for m in messages], [0x6D, 0x67, 0x66])
                self.assertEqual(client.map.center, (102, 101, 7))
                await self.leave(client)

    async def test_blocked_step_is_cancelled(self):
        client = await self.enter()
        self.world.add_item((100, 99, 7), Item(111))  # a rock north of the player
        client.send(b"\x65")
        self.assertEqual((await client.recv_until(0xB5))[-1], b"\xB5\x02")  # still facing south
        self.assertEqual(self.world.creatures[client.map.player_id].pos, START)
        self.assertEqual(client.map.center, START)

    async def test_talk_is_echoed_and_the_npc_answers(self):
        client = await self.enter()
        client.send(Writer().u8(0x96).u8(self.v.mode_code(MODE_SAY)).string("hello there").bytes())
        first = read_talk(self.v, (await client.recv_until(0xAA))[-1])
        second = read_talk(self.v, (await client.recv_until(0xAA))[-1])
        self.assertEqual(first[1:], ("Tester", 1, MODE_SAY, START, "hello there"))
        self.assertEqual(second[1:], ("Echo", 1, MODE_SAY, self.world.npc.pos, "Tester said: hello there"))
        self.assertNotEqual(first[0], second[0])
        # The NPC answers in another shirt.
        r = Reader((await client.recv_until(0x8E))[-1], 1)
        self.assertEqual(r.u32(), self.world.npc.id)
        self.assertEqual(client.map.read_outfit(r), (1, (95, (114 + 19) % 133, 0, 76)))
        self.assertTrue(r.eof())

    async def test_attacks_change_the_targets_health(self):
        client = await self.enter()
        rat = self.world.monster
        healths = []
        for _ in range(5):
            client.send(Writer().u8(0xA1).u32(rat.id).bytes())
            r = Reader((await client.recv_until(0x8C))[-1], 1)
            healths.append((r.u32(), r.u8()))
        self.assertEqual(healths[:4], [(rat.id, 80), (rat.id, 60), (rat.id, 40), (rat.id, 20)])
        self.assertEqual(healths[4], (rat.id, 0))
        # Back on its feet at once.
        self.assertEqual(Reader((await client.recv_until(0x8C))[-1], 1).raw(5)[4], 100)

    async def test_open_bag_and_move_items_between_it_and_the_floor(self):
        for version in (1098, 1310):
            with self.subTest(version=version):
                self.v = self.server.version = Version(version)
                self.world = self.server.world = World(seed=7)
                client = await self.enter()
                bag_pos = (101, 101, 7)
                client.send(Writer().u8(0x82).position(bag_pos).u16(114).u8(1).u8(0).bytes())
                cid, item, name, capacity, items = read_open_container(client, (await client.recv_until(0x6E))[-1])
                self.assertEqual((cid, item[1], name, capacity), (0, 114, "bag", 8))
                self.assertEqual(items, [("item", 113, 30), ("item", 122, 3), ("item", 121, 1)])

                # The shield (slot 2) to the floor east of the player, and back into the bag.
                floor = (101, 100, 7)
                client.send(Writer().u8(0x78).position((0xFFFF, 0x40, 2)).u16(121).u8(2).position(floor).u8(1).bytes())
                messages = await client.recv_until(0x6A)
                self.assertEqual(messages[0], Writer().u8(0x72).u8(0).u16(2).u16(0).bytes())
                self.assertEqual(client.map.tiles[floor][-1], ("item", 121, 1))
                self.assertEqual([i.id for i in self.world.tile(floor).things], [100, 121])
                client.send(Writer().u8(0x78).position(floor).u16(121).u8(1).position((0xFFFF, 0x40, 0)).u8(1).bytes())
                messages = await client.recv_until(0x70)
                self.assertEqual(messages[0], Writer().u8(0x6C).position(floor).u8(1).bytes())
                r = Reader(messages[-1])
                self.assertEqual((r.u8(), r.u8(), r.u16(), r.u16()), (0x70, 0, 0, 121))
                self.assertEqual([i.id for i in self.world.tile(bag_pos).things[1].contents], [121, 113, 122])

                client.send(b"\x87\x00")
                self.assertEqual((await client.recv_until(0x6F))[-1], b"\x6F\x00")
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
                self.assertIn(b"not possible" if name != "too far" else b"too far", reply)
        self.assertEqual(self.world.tile(far).things[-1].count, 25)

    async def test_auto_walk_follows_the_path_and_stops_at_an_obstacle(self):
        self.server.step_delay = lambda creature: 0
        client = await self.enter()
        # East, east, south-east, then north into a rock: three steps and a cancel.
        self.world.add_item((103, 100, 7), Item(111))
        client.send(Writer().u8(0x64).u8(4).u8(1).u8(1).u8(8).u8(3).bytes())
        messages = await client.recv_until(0xB5)
        self.assertEqual([m[0] for m in messages if m[0] == 0x6D], [0x6D] * 3)
        self.assertEqual(self.world.creatures[client.map.player_id].pos, (103, 101, 7))
        self.assertEqual(client.map.center, (103, 101, 7))

    async def test_ping_is_answered(self):
        client = await self.enter()
        client.send(b"\x1D")
        self.assertEqual((await client.recv_until(0x1E))[-1], b"\x1E")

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
            self.assertEqual([m[0] for m in messages[:-1]], expected_opcodes[case], (before, rat.pos))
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
        self.assertEqual(first.map.creature_named("Scout")[1]["pos"], Reader(message, 1).position())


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
                reply = await service_login(HOST, ports["login_port"], 1098, "test", "test")
                self.assertEqual(reply[1][0][3], ports["game_port"])
                process.send_signal(signal.SIGTERM)
                self.assertEqual(await asyncio.wait_for(process.wait(), 20), 0)
            finally:
                if process.returncode is None:
                    process.kill()
                    await process.wait()
            with open(log) as f:
                self.assertIn("game port %d" % ports["game_port"], f.read())


if __name__ == "__main__":
    unittest.main()

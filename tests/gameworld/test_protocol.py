import asyncio
import base64
import os
import re
import struct
import unittest
import zlib
from unittest import mock

from gameworld import crypto, framing
from gameworld.accounts import Accounts
from gameworld.crypto import OTHER_KEY, TEST_KEY, xtea_decrypt, xtea_encrypt
from gameworld.items import ItemType
from gameworld.loginpacket import (LoginError, build_game_login, build_service_error, build_service_login,
                                   build_service_reply, build_token_refused, parse_game_login, parse_service_login,
                                   parse_service_reply)
from gameworld.messages import MessageWriter, in_view
from gameworld.testclient import ClientMap, ServerMessages
from gameworld.versions import MODE_SAY, MODE_STATUS, Version
from gameworld.wire import Reader, Writer
from gameworld.world import Item, Outfit, World


def s(text):
    """A string as the protocol writes it: 16-bit length, Latin-1 bytes."""
    raw = text.encode("latin-1")
    return struct.pack("<H", len(raw)) + raw


def read_all(version, client_map, payload):
    """The messages of a payload read by the client's rules, to its last byte."""
    reader, r = ServerMessages(version, client_map), Reader(payload)
    messages = []
    while not r.eof():
        messages.append(reader.read(r))
    return messages


def double(value):
    """A double with three decimals: precision byte, value + 0x7FFFFFFF."""
    return struct.pack("<BI", 3, round(value * 1000) + 0x7FFFFFFF)


class StringTest(unittest.TestCase):
    def test_strings_are_single_byte_text_both_ways(self):
        # Characters beyond Latin-1 are dropped, as the client drops them from what is typed.
        for text, raw in (("grüße café", b"gr\xfc\xdfe caf\xe9"), ("5 € ÿ", b"5  \xff"), ("", b"")):
            with self.subTest(text=text):
                self.assertEqual(Writer().string(text).bytes(), struct.pack("<H", len(raw)) + raw)
        # Every byte the client writes is a character of its own.
        every = bytes(range(256))
        self.assertEqual(Reader(struct.pack("<H", 256) + every).string(), "".join(map(chr, range(256))))


class XteaTest(unittest.TestCase):
    def test_published_vectors(self):
        # (key words, plaintext words, ciphertext words); words travel little-endian.
        cases = [
            ((0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F), (0x41424344, 0x45464748), (0x497DF3D0, 0x72612CB5)),
            ((0, 0, 0, 0), (0, 0), (0xDEE9D4D8, 0xF7131ED9)),
        ]
        for key, plain, cipher in cases:
            with self.subTest(key=key):
                self.assertEqual(xtea_encrypt(struct.pack("<II", *plain), key), struct.pack("<II", *cipher))
                self.assertEqual(xtea_decrypt(struct.pack("<II", *cipher), key), struct.pack("<II", *plain))

    def test_blocks_are_independent_and_partial_blocks_refused(self):
        key = (1, 2, 3, 4)
        one = xtea_encrypt(b"abcdefgh", key)
        self.assertEqual(xtea_encrypt(b"abcdefgh" * 3, key), one * 3)
        with self.assertRaises(ValueError):
            xtea_encrypt(b"abc", key)


class FramingTest(unittest.TestCase):
    def test_checksum_and_xtea_frame_of_one_byte(self):
        framer = framing.Framer(framing.ADLER)
        framer.xtea_key = (1, 2, 3, 4)
        frame = framer.encode(b"\x0A")
        self.assertEqual(len(frame), 14)
        self.assertEqual(struct.unpack_from("<H", frame)[0], 12)
        body = frame[6:]
        self.assertEqual(struct.unpack_from("<I", frame, 2)[0], zlib.adler32(body))
        self.assertEqual(xtea_decrypt(body, (1, 2, 3, 4)), b"\x01\x00\x0A" + bytes(5))
        self.assertEqual(framer.decode(frame[2:]), b"\x0A")

    def test_sequence_numbers_count_up_and_payloads_from_128_bytes_are_compressed(self):
        framer = framing.Framer(framing.SEQUENCE)
        framer.compress_from = framing.COMPRESS_FROM
        payloads = [b"\x1E", bytes(range(127)), bytes(range(128)), b"\x1E"]
        frames = [framer.encode(p) for p in payloads]
        numbers = [struct.unpack_from("<I", f, 2)[0] for f in frames]
        self.assertEqual(numbers, [0, 1, 2 | framing.COMPRESSED_BIT, 3])
        self.assertEqual(frames[1][6:], payloads[1])
        # The compressed payload is one complete raw-deflate stream of its own.
        inflate = zlib.decompressobj(-15)
        self.assertEqual(inflate.decompress(frames[2][6:]), payloads[2])
        self.assertTrue(inflate.eof)
        receiver = framing.Framer(framing.SEQUENCE)
        self.assertEqual([receiver.decode(f[2:]) for f in frames], payloads)
        # Checksummed frames cannot say that they are compressed.
        checksummed = framing.Framer(framing.ADLER)
        checksummed.compress_from = framing.COMPRESS_FROM
        self.assertEqual(checksummed.encode(payloads[2])[6:], payloads[2])

    def test_each_direction_has_its_own_field(self):
        # A server's challenge carries a checksum while the client numbers its frames.
        server = framing.Framer(framing.ADLER)
        server.recv_field = framing.SEQUENCE
        client = framing.Framer(framing.SEQUENCE)
        self.assertEqual(client.decode(server.encode(b"\x1F\x01")[2:]), b"\x1F\x01")
        self.assertEqual(server.decode(client.encode(b"\x0A")[2:]), b"\x0A")
        self.assertEqual(struct.unpack_from("<I", client.encode(b"\x0A"), 2)[0], 1)

    def test_bad_frames_are_refused(self):
        key = (5, 6, 7, 8)
        good = framing.Framer(framing.ADLER)
        good.xtea_key = key
        body = good.encode(b"hello")[2:]
        corrupt = bytearray(body)
        corrupt[-1] ^= 1
        long_inner = struct.pack("<I", 0) + xtea_encrypt(struct.pack("<H", 7) + bytes(6), key)
        compressed_garbage = struct.pack("<I", framing.COMPRESSED_BIT) + b"\xFF\xFF\xFF"
        cases = [
            ("checksum mismatch", framing.ADLER, key, bytes(corrupt)),
            ("not a multiple of 8", framing.SEQUENCE, key, struct.pack("<I", 0) + bytes(12)),
            ("inner length past the data", framing.SEQUENCE, key, long_inner),
            ("broken deflate", framing.SEQUENCE, None, compressed_garbage),
            ("shorter than the checksum", framing.ADLER, None, b"\x01\x02"),
        ]
        for name, field, xtea_key, frame_body in cases:
            with self.subTest(name):
                framer = framing.Framer(field)
                framer.xtea_key = xtea_key
                with self.assertRaises(framing.FrameError):
                    framer.decode(frame_body)


class BlockFramingTest(unittest.TestCase):
    """Frames from 14.05 on: a padding count, the payload and its fill, sizes in 8-byte blocks."""

    def test_padding_count_and_block_size(self):
        key = (1, 2, 3, 4)
        # (payload length, padding count, size field)
        for length, padding, size in ((6, 1, 1), (7, 0, 1), (8, 7, 2)):
            with self.subTest(length=length):
                framer = framing.Framer(framing.SEQUENCE, blocks=True)
                framer.xtea_key = key
                payload = bytes(range(1, length + 1))
                frame = framer.encode(payload)
                self.assertEqual(struct.unpack_from("<HI", frame), (size, 0))
                self.assertEqual(len(frame), 2 + 4 + size * 8)
                self.assertEqual(xtea_decrypt(frame[6:], key), bytes([padding]) + payload + bytes(padding))
                self.assertEqual(framer.decode(frame[2:]), payload)

    def test_frames_without_xtea_and_their_reading(self):
        server = framing.Framer(framing.ADLER, blocks=True)
        challenge = b"\x1F\x04\x03\x02\x01\x05\x00"
        frame = server.encode(challenge)
        # Seven bytes need no fill: the padding count 0 is the only byte in front.
        self.assertEqual(frame[6:], b"\x00" + challenge)
        self.assertEqual(struct.unpack_from("<I", frame, 2)[0], zlib.adler32(frame[6:]))
        client = framing.Framer(framing.SEQUENCE, blocks=True)
        client.strip_plain_padding = False
        self.assertEqual(client.decode(frame[2:]), b"\x00" + challenge)
        # A server reads the client's login packet without its padding count and fill.
        login = framing.Framer(framing.SEQUENCE, blocks=True).encode(b"\x0A\x01")
        self.assertEqual(login[6:], b"\x05\x0A\x01" + bytes(5))
        server.recv_field = framing.SEQUENCE
        self.assertEqual(server.decode(login[2:]), b"\x0A\x01")
        with self.assertRaises(framing.FrameError):
            server.decode(struct.pack("<I", 0) + b"\x08" + bytes(7))
        with self.assertRaises(framing.FrameError):
            framing.Framer(None, blocks=True).encode(b"\x0A")

    def test_the_size_field_counts_blocks_when_reading(self):
        async def read(data, blocks):
            reader = asyncio.StreamReader()
            reader.feed_data(data)
            reader.feed_eof()
            return await framing.read_frame_body(reader, blocks)

        self.assertEqual(asyncio.run(read(b"\x01\x00" + bytes(12), True)), bytes(12))
        with self.assertRaisesRegex(framing.FrameError, "65540"):
            asyncio.run(read(b"\x00\x20", True))


class GameLoginPacketTest(unittest.TestCase):
    def test_rsa_round_trip_and_block_size(self):
        self.assertNotEqual(TEST_KEY.n, OTHER_KEY.n)
        for name, key in (("test", TEST_KEY), ("other", OTHER_KEY)):
            with self.subTest(name):
                self.assertEqual(key.size, 128)
                block = b"\x00" + bytes(range(1, key.size))
                cipher = key.encrypt(block)
                self.assertNotEqual(cipher, block)
                self.assertEqual(key.decrypt(cipher), block)
                with self.assertRaises(ValueError):
                    key.decrypt(cipher[1:])

    def test_layout_of_both_versions(self):
        key = (11, 22, 33, 44)
        rsa_block = (b"\x00" + struct.pack("<4I", *key) + b"\x00" + s("session") + s("Tester")
                     + struct.pack("<IB", 1234, 56))
        rsa_block += bytes(TEST_KEY.size - len(rsa_block))
        cases = [
            (1098, struct.pack("<BHHI", 0x0A, 10, 1098, 1098) + struct.pack("<HB", 0, 0)),
            (1310, struct.pack("<BHHI", 0x0A, 10, 1310, 1310) + s("1310") + struct.pack("<HB", 0, 0)),
        ]
        for version, head in cases:
            with self.subTest(version=version):
                v = Version(version)
                packet = build_game_login(v, TEST_KEY, key, session_key="session", character="Tester",
                                          challenge=(1234, 56))
                self.assertEqual(packet[:-TEST_KEY.size], head)
                self.assertEqual(TEST_KEY.decrypt(packet[-TEST_KEY.size:]), rsa_block)
                fields = parse_game_login(packet, v, TEST_KEY)
                self.assertEqual((fields["os"], fields["xtea"], fields["session_key"], fields["character"],
                                  fields["challenge"]), (10, key, "session", "Tester", (1234, 56)))
                self.assertEqual(fields.get("client_text"), "1310" if version == 1310 else None)

    def test_server_reads_the_version_text_only_when_more_than_132_bytes_follow_the_client_version(self):
        v = Version(1310)
        packet = build_game_login(v, TEST_KEY, (1, 2, 3, 4), session_key="k", character="c")
        without_text = packet[:9] + packet[9 + len(s("1310")):]
        self.assertEqual(len(without_text) - 9, 131)
        fields = parse_game_login(without_text, v, TEST_KEY)
        self.assertNotIn("client_text", fields)
        self.assertEqual((fields["session_key"], fields["character"]), ("k", "c"))

    def test_malformed_logins_are_refused(self):
        v = Version(1098)
        packet = build_game_login(v, TEST_KEY, (1, 2, 3, 4), session_key="a", character="c")
        wrong_version = bytearray(packet)
        wrong_version[3:5] = struct.pack("<H", 1310)
        wrong_key = packet[:-TEST_KEY.size] + crypto.RsaKey(TEST_KEY.n, TEST_KEY.e).encrypt(b"\x01" + bytes(TEST_KEY.size - 1))
        for name, data in [("truncated", packet[:-10]), ("other version", bytes(wrong_version)),
                           ("block without its zero byte", wrong_key), ("empty", b"")]:
            with self.subTest(name):
                with self.assertRaises(LoginError):
                    parse_game_login(data, v, TEST_KEY)


class LoginServicePacketTest(unittest.TestCase):
    def test_request_layout_with_two_rsa_blocks(self):
        packet = build_service_login(1098, TEST_KEY, (9, 8, 7, 6), "test", "secret", token="123456",
                                     signatures=(0x11, 0x22, 0x33))
        head = struct.pack("<BHHI3IB", 0x01, 10, 1098, 1098, 0x11, 0x22, 0x33, 0)
        self.assertEqual(packet[:22], head)
        self.assertEqual(len(packet), 22 + 2 * TEST_KEY.size)
        first = b"\x00" + struct.pack("<4I", 9, 8, 7, 6) + s("test") + s("secret")
        second = b"\x00" + s("123456") + b"\x00"
        self.assertEqual(TEST_KEY.decrypt(packet[22:22 + TEST_KEY.size]), first + bytes(TEST_KEY.size - len(first)))
        self.assertEqual(TEST_KEY.decrypt(packet[-TEST_KEY.size:]), second + bytes(TEST_KEY.size - len(second)))
        fields = parse_service_login(packet, TEST_KEY)
        self.assertEqual((fields["account"], fields["password"], fields["token"], fields["xtea"]),
                         ("test", "secret", "123456", (9, 8, 7, 6)))
        self.assertEqual(fields["signatures"], (0x11, 0x22, 0x33))
        # The token block is the last one, whatever lies between.
        fields = parse_service_login(packet[:-TEST_KEY.size] + bytes(5) + packet[-TEST_KEY.size:], TEST_KEY)
        self.assertEqual(fields["token"], "123456")
        for name, data in [("one block only", packet[:-TEST_KEY.size]), ("cut short", packet[:-1])]:
            with self.subTest(name):
                with self.assertRaises(LoginError):
                    parse_service_login(data, TEST_KEY)

    def test_replies(self):
        worlds = [(0, "Testworld", "127.0.0.1", 7172, 0)]
        characters = [(0, "Tester"), (0, "Scout")]
        listing = (b"\x64\x01\x00" + s("Testworld") + s("127.0.0.1") + struct.pack("<HB", 7172, 0)
                   + b"\x02\x00" + s("Tester") + b"\x00" + s("Scout"))
        reply = b"\x14" + s("1\nHello") + b"\x28" + s("test\ntest\n\n7")
        cases = [
            ("free account", build_service_reply(False, "1\nHello", "test\ntest\n\n7", worlds, characters),
             reply + listing + struct.pack("<BBI", 0, 0, 0)),
            ("two-factor, premium", build_service_reply(True, "1\nHello", "test\ntest\n\n7", worlds, characters,
                                                        True, 2000000000),
             b"\x0C\x00" + reply + listing + struct.pack("<BBI", 0, 1, 2000000000)),
            ("token refused", build_token_refused(), b"\x0D\x00"),
            ("error", build_service_error(1098, "No."), b"\x0B" + s("No.")),
            ("error of old clients", build_service_error(1075, "No."), b"\x0A" + s("No.")),
        ]
        for name, built, expected in cases:
            with self.subTest(name):
                self.assertEqual(built, expected)
        parts = parse_service_reply(cases[1][1])
        self.assertEqual([opcode for opcode, _ in parts], [0x0C, 0x14, 0x28, 0x64])
        self.assertEqual(parts[3][1], {"worlds": worlds, "characters": characters, "premium": 1,
                                       "premium_until": 2000000000})


class SessionKeyTest(unittest.TestCase):
    def test_http_session_keys_are_base64_of_16_bytes(self):
        accounts = Accounts()
        key = accounts.new_session("test")
        self.assertEqual(len(base64.b64decode(key)), 16)
        self.assertEqual(accounts.account_of_session(key), "test")
        # The text is decoded before the lookup.
        accounts.sessions[bytes(range(16))] = "other"
        self.assertEqual(accounts.account_of_session(base64.b64encode(bytes(range(16))).decode()), "other")
        for bad in ("not base64!", base64.b64encode(bytes(16)).decode(), key.rstrip("=") + "x", "é"):
            with self.subTest(bad):
                self.assertIsNone(accounts.account_of_session(bad))

    def test_login_service_keys_carry_the_credentials(self):
        accounts = Accounts({"a": {"email": "a@b", "password": "pw", "characters": ["A"], "token": "424242"}})
        key = accounts.service_session_key("a", "pw", "424242")
        self.assertEqual(key.split("\n")[:3], ["a", "pw", "424242"])
        self.assertTrue(key.split("\n")[3].isdigit())
        self.assertEqual(accounts.account_of_service_key(key), "a")
        for bad in (accounts.service_session_key("a", "nope", "424242"), accounts.service_session_key("a", "pw", ""),
                    "a\npw\n424242", ""):
            with self.subTest(bad):
                self.assertIsNone(accounts.account_of_service_key(bad))


class MapStreamTest(unittest.TestCase):
    """The world's tile streams read back by the client's rules give the world's tiles."""

    def view_of(self, world, center):
        return {pos: tile for pos, tile in world.tiles.items() if tile.things and in_view(center, pos)}

    def assert_same_view(self, world, client_map, center):
        expected = self.view_of(world, center)
        self.assertEqual(set(client_map.tiles), set(expected))
        for pos, tile in expected.items():
            names = [("item", t.id) if isinstance(t, Item) else ("creature", t.id) for t in tile.things]
            self.assertEqual([thing[:2] for thing in client_map.tiles[pos]], names, pos)

    def test_description_and_slices_match_the_world(self):
        for version in (1098, 1310):
            with self.subTest(version=version):
                v = Version(version)
                world = World(seed=1)
                # A lone item far from the others makes long runs of empty tiles on both sides.
                world.add_item((109, 107, 7), Item(113, 7))
                writer, client = MessageWriter(v, world), ClientMap(v)
                center = (100, 100, 7)
                read_all(v, client, writer.map_description(center))
                self.assert_same_view(world, client, center)
                self.assertEqual(client.tiles[(109, 107, 7)][-1], ("item", 113, 7))
                # Walk the view around: every slice keeps the client's picture equal to the world.
                for direction, (dx, dy) in [(1, (1, 0)), (2, (0, 1)), (3, (-1, 0)), (0, (0, -1)), (0, (0, -1))]:
                    read_all(v, client, writer.map_slice(direction, center))
                    center = (center[0] + dx, center[1] + dy, 7)
                    for pos in [p for p in client.tiles if not in_view(center, p)]:
                        del client.tiles[pos]
                    self.assertEqual(client.center, center)
                    self.assert_same_view(world, client, center)

    def test_runs_of_255_empty_tiles_and_more(self):
        v = Version(1098)
        world = World(seed=1)
        world.tiles.clear()
        # One item at the first and one at the last tile of the 8-floor area: 4030 empty tiles between.
        world.add_item((92, 94, 7), Item(100))
        world.add_item((92 + 17 + 7, 94 + 13 + 7, 0), Item(100))
        w = Writer()
        MessageWriter(v, world).area(w, 92, 94, 7, 18, 14)
        client = ClientMap(v)
        r = Reader(w.bytes())
        client._area(r, 92, 94, 7, 18, 14)
        self.assertTrue(r.eof())
        self.assertEqual(set(client.tiles), {(92, 94, 7), (116, 114, 0)})


class ServerMessageTest(unittest.TestCase):
    """The messages of the world's login burst and of play, byte for byte per version, and read
    back by the client's rules."""

    def setUp(self):
        self.world = World(seed=1)
        self.player = self.world.spawn_player("Tester", Outfit(1, 78, 69, 58, 76))
        self.pid = struct.pack("<I", self.player.id)

    def check(self, version, cases):
        v = Version(version)
        for name, payload, expected, fields in cases:
            with self.subTest(version=version, message=name):
                self.assertEqual(payload.hex(" "), expected.hex(" "))
                message, = read_all(v, ClientMap(v), payload)
                for key, value in fields.items():
                    self.assertEqual(message.fields[key], value, key)

    def test_player_data_of_1098(self):
        out = MessageWriter(Version(1098), self.world)
        stats = self.player.stats
        speed = double(857.36) + double(261.29) + double(-4795.01)
        skills = struct.pack("<HHB", 10, 10, 0) * 7 + struct.pack("<HH", 0, 0) * 6
        self.check(1098, [
            ("login success", out.login_success(self.player),
             b"\x17" + self.pid + struct.pack("<H", 50) + speed + bytes(3) + s("https://testworld.invalid/store/")
             + struct.pack("<H", 25), {"speed": (857.36, 261.29, -4795.01)}),
            ("basic data", out.basic_data(stats), b"\x9F\x00" + bytes(4) + b"\x00" + struct.pack("<H3B", 3, 1, 2, 3),
             {"spells": [1, 2, 3]}),
            # health, capacity, total capacity, experience, level and percent, five rates, mana, magic
            # level (level, base, percent), soul, stamina, base speed, regeneration, training, boost.
            ("statistics", out.statistics(stats),
             b"\xA0" + struct.pack("<HHIIQHB5HHH3BBHHHHHB", 185, 185, 47000, 47000, 4200, 8, 0, 100, 0, 0, 0, 100,
                                   90, 90, 0, 0, 0, 100, 2520, 220, 0, 720, 0, 0),
             {"health": (185, 185), "free_capacity": 470, "total_capacity": 470, "mana": (90, 90),
              "rates": {0: 100, 1: 0, 2: 0, 3: 0, 4: 100}, "base_speed": 220}),
            ("skills", out.skills(stats), b"\xA1" + skills, {"skills": [(10, 10, 0)] * 7 + [(0, 0, 0)] * 6}),
            ("player states", out.player_states(), b"\xA2\x00\x00", {"states": 0}),
            ("player modes", out.player_modes(stats), b"\xA7\x01\x00\x01\x00", {"pvp": 0}),
            ("world light", out.world_light(250, 215), b"\x82\xFA\xD7", {"light": (250, 215)}),
            ("creature light", out.creature_light(self.player, 0, 215), b"\x8D" + self.pid + b"\x00\xD7", {}),
            ("extended opcode", out.extended_opcode(0), b"\x32\x00\x00\x00", {"opcode": 0, "data": ""}),
            # look, colours, addons, mount; one look with its addons; no mounts.
            ("outfit window", out.outfit_window(self.player.outfit),
             b"\xC8\x01\x00" + bytes([78, 69, 58, 76, 0]) + b"\x00\x00" + b"\x01\x01\x00" + s("Citizen") + b"\x00\x00",
             {"looks": [(1, "Citizen", 0)], "mounts": []}),
            # The VIP's description, icon and login notice.
            ("VIP", out.vip_add(0x40000010, "Friend", False, "met at the temple"),
             b"\xD2\x10\x00\x00\x40" + s("Friend") + s("met at the temple") + bytes(4) + b"\x00\x00",
             {"description": "met at the temple", "online": 0}),
        ])
        # The first message of a connection carries its size; 0x85 is a missile here.
        self.assertEqual(out.first_message(out.challenge(0x01020304, 5)), b"\x06\x00\x1F\x04\x03\x02\x01\x05")
        with self.assertRaises(ValueError):
            out.login_music_off()

    def test_player_data_of_1310(self):
        out = MessageWriter(Version(1310), self.world)
        stats = self.player.stats
        speed = double(857.36) + double(261.29) + double(-4795.01)
        skills = (struct.pack("<4H", 0, 0, 0, 0) + struct.pack("<4H", 10, 10, 10, 0) * 7
                  + struct.pack("<HH", 0, 0) * 6 + b"\x00" + struct.pack("<HH", 0, 0) * 3 + struct.pack("<II", 47000, 47000))
        forge = b"\x86\x04" + b"".join(
            struct.pack("<BB", class_id, len(tiers)) + b"".join(struct.pack("<BQ", *t) for t in tiers)
            for class_id, tiers in ((1, ((0, 25000),)), (2, ((0, 750000), (1, 5000000))),
                                    (3, ((0, 4000000), (1, 10000000), (2, 20000000))),
                                    (4, ((0, 8000000), (1, 20000000), (2, 40000000), (3, 65000000))))) + bytes(11)
        self.check(1310, [
            ("login success", out.login_success(self.player),
             b"\x17" + self.pid + struct.pack("<H", 50) + speed + bytes(3) + s("https://testworld.invalid/store/")
             + struct.pack("<H", 25) + bytes(2), {"exiva": 0}),
            ("basic data", out.basic_data(stats), b"\x9F\x00" + bytes(4) + b"\x00\x00" + struct.pack("<4H", 3, 1, 2, 3)
             + b"\x00", {"spells": [1, 2, 3]}),
            # health, capacity, experience, level and percent, four rates, mana, soul, stamina, base
            # speed, regeneration, training, boost, mana shield.
            ("statistics", out.statistics(stats),
             b"\xA0" + struct.pack("<IIIQHB4HIIBHHHHHBII", 185, 185, 47000, 4200, 8, 0, 100, 0, 0, 100, 90, 90, 100,
                                   2520, 220, 0, 720, 0, 0, 0, 0),
             {"health": (185, 185), "total_capacity": 0, "rates": {0: 100, 2: 0, 3: 0, 4: 100}, "mana_shield": (0, 0)}),
            ("skills", out.skills(stats), b"\xA1" + skills, {"total_capacity": 47000}),
            ("player states", out.player_states(), b"\xA2" + bytes(4), {"states": 0}),
            ("player modes", out.player_modes(stats), b"\xA7\x01\x00\x01\x00", {"fight": 1, "safe": 1}),
            ("login music off", out.login_music_off(), b"\x85\x01\x00\x00", {"kind": 1}),
            ("world time", out.world_time(12, 0), b"\xEF\x0C\x00", {"time": (12, 0)}),
            ("forge data", out.forge_data(), forge, {"tail": bytes(11)}),
            # The mount's colours even without a mount, the familiar; 16-bit counts and a mode per
            # entry; no mounts, no familiars; try-outfit, mounted and random mount.
            ("outfit window", out.outfit_window(self.player.outfit),
             b"\xC8\x01\x00" + bytes([78, 69, 58, 76, 0]) + b"\x00\x00" + bytes(4) + b"\x00\x00"
             + b"\x01\x00\x01\x00" + s("Citizen") + b"\x00\x00" + b"\x00\x00\x00\x00" + bytes(3),
             {"looks": [(1, "Citizen", 0)], "mounts": [], "familiars": []}),
            # Description, icon and login notice, then the VIP's groups.
            ("VIP", out.vip_add(0x40000010, "Friend", True, "met at the temple", 2, True, (1, 3)),
             b"\xD2\x10\x00\x00\x40" + s("Friend") + s("met at the temple") + b"\x02\x00\x00\x00\x01\x01"
             + b"\x02\x01\x03", {"icon": 2, "notify": 1, "online": 1, "groups": [1, 3]}),
        ])

    def test_writers_of_the_fields_real_servers_need(self):
        offers = [(122, "apple", 150, 3, 1), (121, "shield", 4000, None, 40)]
        offer_bytes = (b"\x7A\x00\x00" + s("apple") + struct.pack("<III", 150, 3, 1)
                       + b"\x79\x00\x00" + s("shield") + struct.pack("<III", 4000, 0xFFFFFFFF, 40))
        bag = Item(114, contents=[Item(122, 2)])
        cases = {
            1098: [
                ("open channel", lambda out: out.open_channel(5, "Trade", ["Tester"], ["Friend"]),
                 b"\xAC\x05\x00" + s("Trade") + b"\x01\x00" + s("Tester") + b"\x01\x00" + s("Friend"),
                 {"members": ["Tester"], "invited": ["Friend"]}),
                ("cancel target", lambda out: out.cancel_target(9), b"\xA3\x09\x00\x00\x00", {"sequence": 9}),
                ("death", lambda out: out.death(0, 10), b"\x28\x00\x0A", {"type": 0, "penalty": 10}),
                ("death of another type", lambda out: out.death(1, 10), b"\x28\x01", {"type": 1, "penalty": 100}),
                ("NPC trade", lambda out: out.npc_trade("Echo", offers), b"\x7A" + s("Echo") + b"\x02\x00" + offer_bytes,
                 {"npc": "Echo"}),
                ("player goods", lambda out: out.player_goods(2000, [(120, 300)]),
                 b"\x7B" + struct.pack("<Q", 2000) + b"\x01\x78\x00\xFF", {"goods": [(120, 255)]}),
            ],
            1310: [
                ("death", lambda out: out.death(0, 10), b"\x28\x00\x0A\x00", {"penalty": 10}),
                ("NPC trade", lambda out: out.npc_trade("Echo", offers),
                 b"\x7A" + s("Echo") + b"\x00\x00" + s("") + b"\x02\x00" + offer_bytes, {"currency": (0, "")}),
                ("player goods", lambda out: out.player_goods(2000, [(120, 300)]), b"\x7B\x01\x78\x00\x2C\x01",
                 {"money": None, "goods": [(120, 300)]}),
                ("open container", lambda out: out.open_container(0, bag),
                 b"\x6E\x00\x72\x00\x00\x00" + s("bag") + b"\x08\x00\x00" + b"\x01\x00\x01\x00\x00\x00"
                 + b"\x01\x7A\x00\x02", {"items": [("item", 122, 2)]}),
            ],
            1513: [
                ("features", lambda out: out.features([(101, True), (5, False)]), b"\x43\x02\x00\x65\x01\x05\x00",
                 {"features": [(101, 1), (5, 0)]}),
                ("player goods", lambda out: out.player_goods(2000, [(120, 300)]), b"\x7B\x01\x00\x78\x00\x2C\x01",
                 {"goods": [(120, 300)]}),
                # The container kind byte and the items' shaders; the trailing block and two bytes.
                ("open container", lambda out: out.open_container(0, bag),
                 b"\x6E\x00\x72\x00\x00" + s("") + s("bag") + b"\x08\x00\x00" + b"\x01\x00\x01\x00\x00\x00"
                 + b"\x01\x7A\x00\x02" + s("") + b"\x00\x00\x00\x00", {"items": [("item", 122, 2)]}),
            ],
        }
        for version, rows in cases.items():
            self.check(version, [(name, make(MessageWriter(Version(version), self.world)), expected, fields)
                                 for name, make, expected, fields in rows])

    def test_features_of_the_features_message_follow_the_clients_system(self):
        # 15.13 turns its extra fields on for systems from 10 on, and writes them only then.
        out = MessageWriter(Version(1513, os_code=2), self.world)
        self.assertEqual(out.login_answer(self.player)[0][0], 0x17)
        bare = out.creature_outfit(self.player)
        full = MessageWriter(Version(1513), self.world)
        answer = full.login_answer(self.player)
        self.assertEqual(answer[0], b"\x43\x04\x00\x65\x01\x66\x01\x67\x01\x76\x01")
        # Wings, aura, effect and shader behind the outfit.
        self.assertEqual(full.creature_outfit(self.player), bare + bytes(6) + s(""))

    def test_item_records(self):
        def item(item_id, count=1, **kind):
            thing = Item(item_id, count)
            if kind:
                thing.type = ItemType(item_id, "special", **kind)
            return thing

        # (item, bytes at 1098, bytes at 1310): 1098 marks every item, 1310 flags containers.
        cases = [
            ("coins", item(113, 25), "71 00 ff 19", "71 00 19"),
            ("bag", item(114), "72 00 ff", "72 00 00 00"),
            ("animated", item(115, phases=2), "73 00 ff fe", "73 00"),
            ("podium", item(115, podium=True), "73 00 ff", "73 00 00 00 00 00 02 01"),
            ("classified", item(115, classification=2), "73 00 ff", "73 00 00"),
            ("wearing out", item(115, wear_out=True), "73 00 ff", "73 00 00 00 00 00 00"),
            ("expiring", item(115, expire=True), "73 00 ff", "73 00 00 00 00 00 00"),
        ]
        # At 1513: a container kind, an empty podium's extra word, a deco kit's value, a shader behind all.
        newest = {"coins": "71 00 19 00 00", "bag": "72 00 00 00 00", "animated": "73 00 00 00",
                  "podium": "73 00 00 00 00 00 00 00 02 01 00 00", "classified": "73 00 00 00 00",
                  "wearing out": "73 00 00 00 00 00 00 00 00", "expiring": "73 00 00 00 00 00 00 00 00",
                  "deco kit": "73 00 00 00 00 00"}
        cases.append(("deco kit", item(115, deco_kit=True), "73 00 ff", "73 00"))
        for name, thing, old, new in cases:
            for version, expected in ((1098, old), (1310, new), (1513, newest[name])):
                with self.subTest(name, version=version):
                    v = Version(version)
                    w = Writer()
                    MessageWriter(v, self.world).item(w, thing)
                    self.assertEqual(w.bytes().hex(" "), expected)
                    r = Reader(w.bytes())
                    with mock.patch("gameworld.testclient.item_type", lambda item_id: thing.type):
                        self.assertEqual(ClientMap(v).read_item(r, r.u16()), ("item", thing.id, thing.count))
                    self.assertTrue(r.eof())

    def test_tiles_carry_an_environment_word_at_1098(self):
        self.world.tiles.clear()
        self.world.creatures.clear()
        self.world.add_item((92, 94, 7), Item(100))
        for version, first_tile in ((1098, "00 00 64 00 ff"), (1310, "64 00 ff")):
            with self.subTest(version=version):
                v = Version(version)
                payload = MessageWriter(v, self.world).map_description((100, 100, 7))
                self.assertEqual(payload[6:6 + len(first_tile) // 3 + 1].hex(" "), first_tile)
                client = ClientMap(v)
                read_all(v, client, payload)
                self.assertEqual(client.tiles, {(92, 94, 7): [("item", 100, 1)]})

    def test_play_messages(self):
        pos, target = (100, 100, 7), (102, 99, 7)
        position = struct.pack("<HHB", *pos)
        cases = {
            1098: [
                ("add thing", lambda out: out.add_thing(pos, 1, Item(113, 3)), b"\x6A" + position + b"\x01\x71\x00\xFF\x03"),
                ("effect", lambda out: out.magic_effect(pos, 1), b"\x83" + position + b"\x01"),
                ("missile", lambda out: out.missile(pos, target, 1),
                 b"\x85" + position + struct.pack("<HHB", *target) + b"\x01"),
                ("talk", lambda out: out.talk(7, self.player, MODE_SAY, "hi"),
                 b"\xAA" + struct.pack("<I", 7) + s("Tester") + struct.pack("<HB", 1, 1) + position + s("hi")),
            ],
            1310: [
                ("add thing", lambda out: out.add_thing(pos, 1, Item(113, 3)), b"\x6A" + position + b"\x01\x71\x00\x03"),
                ("effect", lambda out: out.magic_effect(pos, 1), b"\x83" + position + b"\x03\x01\x00"),
                ("missile", lambda out: out.missile(pos, target, 1), b"\x83" + position + b"\x04\x01\x02\xFF\x00"),
                ("talk", lambda out: out.talk(7, self.player, MODE_SAY, "hi"),
                 b"\xAA" + struct.pack("<I", 7) + s("Tester") + b"\x00" + struct.pack("<HB", 1, 1) + position + s("hi")),
            ],
        }
        for version, rows in cases.items():
            v = Version(version)
            for name, make, expected in rows:
                with self.subTest(name, version=version):
                    out = MessageWriter(v, self.world)
                    payload = make(out)
                    self.assertEqual(payload.hex(" "), expected.hex(" "))
                    client = ClientMap(v)
                    client.creatures[self.player.id] = {"name": "Tester"}
                    read_all(v, client, payload)


class DataSetTest(unittest.TestCase):
    def test_sample_client_carries_the_worlds_key(self):
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "..", "..", "sample", "login", "gamesetup.lua")) as f:
            lua = f.read()
        modulus = re.search(r"GameSetup.testWorldModulus = (.*?)\nGameSetup", lua, re.S).group(1)
        self.assertEqual("".join(re.findall(r'"(\d+)"', modulus)), str(TEST_KEY.n))


if __name__ == "__main__":
    unittest.main()

import os
import re
import struct
import unittest
import zlib

from gameworld import crypto, framing
from gameworld.crypto import TEST_KEY, xtea_decrypt, xtea_encrypt
from gameworld.loginpacket import (LoginError, build_game_login, build_service_login, parse_game_login,
                                   parse_service_login)
from gameworld.messages import MessageWriter, in_view
from gameworld.testclient import ClientMap
from gameworld.versions import FEATURES, Version
from gameworld.wire import Reader, Writer
from gameworld.world import Item, World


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
        framer = framing.Framer()
        framer.checksum = True
        framer.xtea_key = (1, 2, 3, 4)
        frame = framer.encode(b"\x0A")
        self.assertEqual(len(frame), 14)
        self.assertEqual(struct.unpack_from("<H", frame)[0], 12)
        body = frame[6:]
        self.assertEqual(struct.unpack_from("<I", frame, 2)[0], zlib.adler32(body))
        self.assertEqual(xtea_decrypt(body, (1, 2, 3, 4)), b"\x01\x00\x0A" + bytes(5))
        self.assertEqual(framer.decode(frame[2:]), b"\x0A")

    def test_sequence_numbers_count_up_and_mark_compressed_payloads(self):
        framer = framing.Framer()
        framer.sequence = True
        framer.compress_from = 100
        small, large = b"\x1E", bytes(range(256)) * 4
        frames = [framer.encode(small), framer.encode(large), framer.encode(small)]
        numbers = [struct.unpack_from("<I", f, 2)[0] for f in frames]
        self.assertEqual(numbers, [0, 1 | framing.COMPRESSED_BIT, 2])
        # The compressed payload is one complete raw-deflate stream.
        inflate = zlib.decompressobj(-15)
        self.assertEqual(inflate.decompress(frames[1][6:]), large)
        self.assertTrue(inflate.eof)
        receiver = framing.Framer()
        receiver.sequence = True
        self.assertEqual([receiver.decode(f[2:]) for f in frames], [small, large, small])

    def test_bad_frames_are_refused(self):
        key = (5, 6, 7, 8)
        good = framing.Framer()
        good.checksum = True
        good.xtea_key = key
        body = good.encode(b"hello")[2:]
        corrupt = bytearray(body)
        corrupt[-1] ^= 1
        long_inner = struct.pack("<I", 0) + xtea_encrypt(struct.pack("<H", 7) + bytes(6), key)
        compressed_garbage = struct.pack("<I", framing.COMPRESSED_BIT) + b"\xFF\xFF\xFF"
        cases = [
            ("checksum mismatch", dict(checksum=True, xtea_key=key), bytes(corrupt)),
            ("not a multiple of 8", dict(sequence=True, xtea_key=key), struct.pack("<I", 0) + bytes(12)),
            ("inner length past the data", dict(sequence=True, xtea_key=key), long_inner),
            ("broken deflate", dict(sequence=True), compressed_garbage),
            ("shorter than the checksum", dict(checksum=True), b"\x01\x02"),
        ]
        for name, settings, frame_body in cases:
            with self.subTest(name):
                framer = framing.Framer()
                for attribute, value in settings.items():
                    setattr(framer, attribute, value)
                with self.assertRaises(framing.FrameError):
                    framer.decode(frame_body)


class LoginPacketTest(unittest.TestCase):
    def test_rsa_round_trip_and_block_size(self):
        block = b"\x00" + bytes(range(1, TEST_KEY.size))
        cipher = TEST_KEY.encrypt(block)
        self.assertNotEqual(cipher, block)
        self.assertEqual(TEST_KEY.decrypt(cipher), block)
        with self.assertRaises(ValueError):
            TEST_KEY.decrypt(cipher[1:])

    def test_game_login_fields_survive_the_round_trip(self):
        key = (11, 22, 33, 44)
        for version in (1098, 1310):
            with self.subTest(version=version):
                v = Version(version)
                packet = build_game_login(v, TEST_KEY, key, account="test", password="pw", character="Tester",
                                          token="", session_key="abc", challenge=(1234, 56))
                fields = parse_game_login(packet, v, TEST_KEY)
                self.assertEqual(fields["xtea"], key)
                self.assertEqual(fields["character"], "Tester")
                self.assertEqual(fields["challenge"], (1234, 56))
                if v.has(69):
                    self.assertEqual(fields["session_key"], "abc")
                    self.assertNotIn("password", fields)
                else:
                    self.assertEqual((fields["account"], fields["password"]), ("test", "pw"))
                # The RSA block is exactly the key's size at the end of the packet.
                self.assertNotIn(b"Tester", packet)

    def test_malformed_logins_are_refused(self):
        v = Version(1098)
        packet = build_game_login(v, TEST_KEY, (1, 2, 3, 4), account="a", password="b", character="c")
        wrong_version = bytearray(packet)
        wrong_version[3:5] = struct.pack("<H", 1310)
        wrong_key = packet[:-TEST_KEY.size] + crypto.RsaKey(TEST_KEY.n, TEST_KEY.e).encrypt(b"\x01" + bytes(TEST_KEY.size - 1))
        for name, data in [("truncated", packet[:-10]), ("other version", bytes(wrong_version)),
                           ("block without its zero byte", wrong_key), ("empty", b"")]:
            with self.subTest(name):
                with self.assertRaises(LoginError):
                    parse_game_login(data, v, TEST_KEY)

    def test_service_login_round_trip(self):
        packet = build_service_login(1098, TEST_KEY, (9, 8, 7, 6), "test", "secret")
        fields = parse_service_login(packet, TEST_KEY)
        self.assertEqual((fields["account"], fields["password"], fields["xtea"]), ("test", "secret", (9, 8, 7, 6)))
        self.assertNotIn(b"secret", packet)
        with self.assertRaises(LoginError):
            parse_service_login(packet[:-1], TEST_KEY)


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
                client.apply(writer.map_description(center))
                self.assert_same_view(world, client, center)
                self.assertEqual(client.tiles[(109, 107, 7)][-1], ("item", 113, 7))
                # Walk the view around: every slice keeps the client's picture equal to the world.
                for direction, (dx, dy) in [(1, (1, 0)), (2, (0, 1)), (3, (-1, 0)), (0, (0, -1)), (0, (0, -1))]:
                    client.apply(writer.map_slice(direction, center))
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


class DataSetTest(unittest.TestCase):
    def test_sample_client_speaks_the_worlds_features_and_key(self):
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "..", "..", "sample", "login", "gamesetup.lua")) as f:
            lua = f.read()
        for version, features in FEATURES.items():
            with self.subTest(version=version):
                listed = re.search(r"\[%d\] = \{ features = \{([^}]*)\}" % version, lua)
                self.assertIsNotNone(listed, "gamesetup.lua has no entry for %d" % version)
                self.assertEqual({int(n) for n in listed.group(1).split(",")}, set(features))
        modulus = re.search(r"GameSetup.testWorldModulus = (.*?)\nGameSetup", lua, re.S).group(1)
        self.assertEqual("".join(re.findall(r'"(\d+)"', modulus)), str(TEST_KEY.n))


if __name__ == "__main__":
    unittest.main()

"""XTEA, Adler-32 and raw RSA as the game protocol uses them."""

import struct
import zlib

from . import rsakey

DELTA = 0x9E3779B9
MASK = 0xFFFFFFFF


def adler32(data):
    return zlib.adler32(data, 1) & MASK


def _check_key(key):
    if len(key) != 4:
        raise ValueError("an XTEA key has four words")


def xtea_encrypt(data, key):
    """Encrypts whole 8-byte blocks (32 cycles, words little-endian)."""
    _check_key(key)
    if len(data) % 8:
        raise ValueError("XTEA data must be a multiple of 8 bytes")
    out = bytearray()
    for offset in range(0, len(data), 8):
        y, z = struct.unpack_from("<II", data, offset)
        total = 0
        for _ in range(32):
            y = (y + ((((z << 4) ^ (z >> 5)) + z) ^ (total + key[total & 3]))) & MASK
            total = (total + DELTA) & MASK
            z = (z + ((((y << 4) ^ (y >> 5)) + y) ^ (total + key[(total >> 11) & 3]))) & MASK
        out += struct.pack("<II", y, z)
    return bytes(out)


def xtea_decrypt(data, key):
    _check_key(key)
    if len(data) % 8:
        raise ValueError("XTEA data must be a multiple of 8 bytes")
    out = bytearray()
    for offset in range(0, len(data), 8):
        y, z = struct.unpack_from("<II", data, offset)
        total = (DELTA * 32) & MASK
        for _ in range(32):
            z = (z - ((((y << 4) ^ (y >> 5)) + y) ^ (total + key[(total >> 11) & 3]))) & MASK
            total = (total - DELTA) & MASK
            y = (y - ((((z << 4) ^ (z >> 5)) + z) ^ (total + key[total & 3]))) & MASK
        out += struct.pack("<II", y, z)
    return bytes(out)


class RsaKey:
    def __init__(self, n, e, d=None):
        self.n, self.e, self.d = n, e, d
        self.size = (n.bit_length() + 7) // 8

    def encrypt(self, block):
        return self._transform(block, self.e)

    def decrypt(self, block):
        if self.d is None:
            raise ValueError("no private key")
        return self._transform(block, self.d)

    def _transform(self, block, exponent):
        if len(block) != self.size:
            raise ValueError("an RSA block has %d bytes, not %d" % (self.size, len(block)))
        value = int.from_bytes(block, "big")
        if value >= self.n:
            raise ValueError("RSA block out of range")
        return pow(value, exponent, self.n).to_bytes(self.size, "big")


TEST_KEY = RsaKey(rsakey.N, rsakey.E, rsakey.D)
OTHER_KEY = RsaKey(rsakey.OTHER_N, rsakey.E, rsakey.OTHER_D)

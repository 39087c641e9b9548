"""Frames of the game protocol, for both ends of a connection.

A frame is a 2-byte size, then a 4-byte field (the Adler-32 checksum of the rest, or a sequence
number), then the payload. Below client version 1405, with XTEA on, the payload travels as an
encrypted inner length, payload and zero fill up to a multiple of 8, and the size counts the bytes
behind it. From 1405 on ("blocks") every frame carries a padding count byte, the payload and that
many zero bytes up to a multiple of 8 (encrypted with XTEA on), and the size counts the 8-byte
blocks behind the 4-byte field. Each direction has its own kind of 4-byte field: a server
checksums its first frames and numbers them only after the login. Bit 31 of a sequence number
marks a payload that is one complete raw-deflate stream.
"""

import struct
import zlib

from . import crypto

ADLER = "adler"
SEQUENCE = "sequence"
COMPRESSED_BIT = 0x80000000
# Payloads of at least this many bytes go out compressed when the frames carry sequence numbers.
COMPRESS_FROM = 128


class FrameError(Exception):
    """A frame that does not decode: bad checksum, bad encryption or bad compression."""


class Framer:
    def __init__(self, field=None, blocks=False):
        # The 4-byte field of sent and of received frames: None, ADLER or SEQUENCE.
        self.send_field = field
        self.recv_field = field
        self.xtea_key = None
        self.blocks = blocks
        # Block frames without XTEA: whether decode removes the padding count and the fill, as a
        # server does; the game client leaves them to its first-message rule.
        self.strip_plain_padding = True
        # Payloads of at least this many bytes are compressed (sequence numbers only); None: never.
        self.compress_from = None
        self.send_counter = 0
        # How many compressed frames were decoded (for the tests' own checks).
        self.compressed_frames = 0

    def encode(self, payload):
        payload = bytes(payload)
        compressed = False
        if self.send_field == SEQUENCE and self.compress_from is not None and len(payload) >= self.compress_from:
            deflate = zlib.compressobj(6, zlib.DEFLATED, -15)
            payload = deflate.compress(payload) + deflate.flush()
            compressed = True
        body = payload
        if self.blocks:
            fill = 7 - len(payload) % 8
            body = bytes([fill]) + payload + bytes(fill)
            if self.xtea_key is not None:
                body = crypto.xtea_encrypt(body, self.xtea_key)
        elif self.xtea_key is not None:
            body = struct.pack("<H", len(payload)) + payload
            body += bytes(-len(body) % 8)
            body = crypto.xtea_encrypt(body, self.xtea_key)
        if self.send_field == SEQUENCE:
            number = self.send_counter | (COMPRESSED_BIT if compressed else 0)
            self.send_counter = (self.send_counter + 1) & 0x7FFFFFFF
            body = struct.pack("<I", number) + body
        elif self.send_field == ADLER:
            body = struct.pack("<I", crypto.adler32(body)) + body
        if len(body) > 0xFFFF:
            raise FrameError("frame too large: %d bytes" % len(body))
        if self.blocks:
            if self.send_field is None:
                raise FrameError("block frames need the 4-byte field")
            return struct.pack("<H", (len(body) - 4) // 8) + body
        return struct.pack("<H", len(body)) + body

    def decode(self, body):
        """The payload of one frame; body is everything behind the size field."""
        body = bytes(body)
        compressed = False
        if self.recv_field is not None:
            if len(body) < 4:
                raise FrameError("frame shorter than its checksum field")
            (number,) = struct.unpack_from("<I", body)
            body = body[4:]
            if self.recv_field == SEQUENCE:
                compressed = bool(number & COMPRESSED_BIT)
            elif number != crypto.adler32(body):
                raise FrameError("invalid checksum")
        if self.blocks:
            if self.xtea_key is not None:
                if len(body) == 0 or len(body) % 8:
                    raise FrameError("invalid encrypted message")
                body = crypto.xtea_decrypt(body, self.xtea_key)
            if self.xtea_key is not None or self.strip_plain_padding:
                if not body or body[0] > 7 or body[0] + 1 > len(body):
                    raise FrameError("invalid padding count")
                body = body[1:len(body) - body[0]]
        elif self.xtea_key is not None:
            if len(body) == 0 or len(body) % 8:
                raise FrameError("invalid encrypted message")
            body = crypto.xtea_decrypt(body, self.xtea_key)
            (inner,) = struct.unpack_from("<H", body)
            if inner + 2 > len(body):
                raise FrameError("invalid decrypted message")
            body = body[2:2 + inner]
        if compressed:
            inflate = zlib.decompressobj(-15)
            try:
                body = inflate.decompress(body)
            except zlib.error as error:
                raise FrameError("failed to decompress message: %s" % error) from None
            if not inflate.eof or not body:
                raise FrameError("compressed message is not a complete stream")
            self.compressed_frames += 1
        return body


async def read_frame_body(reader, blocks=False):
    """Reads one frame and returns what follows its size field; None at a clean end of stream.
    blocks: the size counts 8-byte blocks behind the 4-byte field."""
    try:
        head = await reader.readexactly(2)
    except Exception:
        return None
    (size,) = struct.unpack("<H", head)
    if blocks:
        size = size * 8 + 4
    if size == 0 or size > 0xFFFF:
        raise FrameError("invalid packet size = %d" % size)
    return await reader.readexactly(size)

"""Frames of the game protocol below client version 1405, for both ends of a connection.

A frame is a 2-byte size, then a 4-byte field (the Adler-32 checksum of the rest, or a sequence
number), then the payload; with XTEA on, the payload travels as an encrypted inner length, payload
and zero fill up to a multiple of 8. Each direction has its own kind of 4-byte field: a server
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
    def __init__(self, field=None):
        # The 4-byte field of sent and of received frames: None, ADLER or SEQUENCE.
        self.send_field = field
        self.recv_field = field
        self.xtea_key = None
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
        if self.xtea_key is not None:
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
        if self.xtea_key is not None:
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


async def read_frame_body(reader):
    """Reads one frame and returns what follows its size field; None at a clean end of stream."""
    try:
        head = await reader.readexactly(2)
    except Exception:
        return None
    (size,) = struct.unpack("<H", head)
    if size == 0:
        raise FrameError("invalid packet size = 0")
    return await reader.readexactly(size)

"""Little-endian message writer and reader of the game protocol."""

import struct

# Protocol strings are single-byte text (Latin-1), as the client reads and writes them.
ENCODING = "latin-1"


class MessageError(Exception):
    """A message that cannot be read: too short or malformed."""


class Writer:
    def __init__(self):
        self.data = bytearray()

    def u8(self, value):
        self.data += struct.pack("<B", value)
        return self

    def i8(self, value):
        self.data += struct.pack("<b", value)
        return self

    def u16(self, value):
        self.data += struct.pack("<H", value)
        return self

    def u32(self, value):
        self.data += struct.pack("<I", value)
        return self

    def u64(self, value):
        self.data += struct.pack("<Q", value)
        return self

    def string(self, text):
        # Characters beyond Latin-1 are dropped, as the client drops them from what is typed.
        raw = text.encode(ENCODING, "ignore") if isinstance(text, str) else bytes(text)
        if len(raw) > 0xFFFF:
            raise MessageError("string too long")
        self.u16(len(raw))
        self.data += raw
        return self

    def double(self, value, precision):
        """A precision byte and the value times 10 to that power, offset by 0x7FFFFFFF."""
        return self.u8(precision).u32(round(value * 10 ** precision) + 0x7FFFFFFF)

    def raw(self, data):
        self.data += data
        return self

    def position(self, pos):
        x, y, z = pos
        return self.u16(x).u16(y).u8(z)

    def bytes(self):
        return bytes(self.data)

    def __len__(self):
        return len(self.data)


class Reader:
    def __init__(self, data, pos=0):
        self.data = bytes(data)
        self.pos = pos

    def _take(self, count):
        if count < 0 or self.pos + count > len(self.data):
            raise MessageError("message ends after %d of %d bytes" % (len(self.data) - self.pos, count))
        chunk = self.data[self.pos:self.pos + count]
        self.pos += count
        return chunk

    def u8(self):
        return self._take(1)[0]

    def i8(self):
        return struct.unpack("<b", self._take(1))[0]

    def u16(self):
        return struct.unpack("<H", self._take(2))[0]

    def u32(self):
        return struct.unpack("<I", self._take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self._take(8))[0]

    def peek_u16(self):
        value = self.u16()
        self.pos -= 2
        return value

    def string(self):
        return self._take(self.u16()).decode(ENCODING)

    def raw(self, count):
        return self._take(count)

    def position(self):
        return (self.u16(), self.u16(), self.u8())

    def double(self):
        precision = self.u8()
        return (self.u32() - 0x7FFFFFFF) / (10 ** precision)

    def remaining(self):
        return len(self.data) - self.pos

    def eof(self):
        return self.pos >= len(self.data)

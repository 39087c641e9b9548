"""The game login packet (client message 0x0A) and the login service's messages of ours, each
written once for both ends: the world parses what the test client builds with the same fields."""

from .wire import Reader, Writer, MessageError


class LoginError(Exception):
    """A login that is refused; the text goes to the client."""


def build_game_login(version, rsa, xtea_key, account="", password="", character="", token="",
                     session_key="", challenge=(0, 0), os_code=10):
    """The login packet as the client builds it for the version's features."""
    v = version
    w = Writer().u8(0x0A).u16(os_code).u16(v.version)
    if v.has(64):
        w.u32(v.version)
    if v.version >= 1281:
        w.string(str(v.version))
    if v.version >= 1334:
        w.string("")
    elif v.has(65):
        w.u16(0)
    if v.has(62):
        w.u8(0)
    start = len(w)
    if v.has(63):
        w.u8(0)
        for word in xtea_key:
            w.u32(word)
    w.u8(0)
    if v.has(69):
        w.string(session_key).string(character)
    else:
        if v.has(2):
            w.string(account)
        else:
            w.u32(int(account) if account.isdigit() else 0)
        w.string(character).string(password)
        if v.has(67):
            w.string(token)
    if v.has(3):
        w.u32(challenge[0]).u8(challenge[1])
    padding = rsa.size - (len(w) - start)
    if padding > 0:
        w.raw(bytes(padding))
    data = bytearray(w.bytes())
    if v.has(63):
        data[-rsa.size:] = rsa.encrypt(bytes(data[-rsa.size:]))
    return bytes(data)


def parse_game_login(payload, version, rsa):
    """The fields of a login packet; raises LoginError for one that cannot be read."""
    v = version
    r = Reader(payload)
    try:
        if r.u8() != 0x0A:
            raise LoginError("Expected a login packet.")
        fields = {"os": r.u16(), "protocol": r.u16()}
        if fields["protocol"] != v.version:
            raise LoginError("This world speaks version %d only." % v.version)
        if v.has(64):
            fields["client"] = r.u32()
        if v.version >= 1281:
            fields["client_text"] = r.string()
        if v.version >= 1334:
            r.string()
        elif v.has(65):
            r.u16()
        if v.has(62):
            r.u8()
        if v.has(63):
            if r.remaining() < rsa.size:
                raise LoginError("The login block is too short.")
            block = rsa.decrypt(r.raw(rsa.size))
            if block[0] != 0:
                raise LoginError("The login block does not decrypt.")
            r = Reader(block, 1)
            fields["xtea"] = tuple(r.u32() for _ in range(4))
        r.u8()
        if v.has(69):
            fields["session_key"] = r.string()
            fields["character"] = r.string()
        else:
            fields["account"] = r.string() if v.has(2) else str(r.u32())
            fields["character"] = r.string()
            fields["password"] = r.string()
            if v.has(67):
                fields["token"] = r.string()
        if v.has(3):
            fields["challenge"] = (r.u32(), r.u8())
        return fields
    except (MessageError, ValueError) as error:
        raise LoginError("Malformed login packet: %s" % error) from None


# The login service of ours (versions that log in without HTTP). Client message:
#   u8 0x01, u16 os, u16 protocol version, u32 client version, then an RSA block of the key's
#   size: u8 0, four u32 XTEA words, string account, string password, zero padding.
# From then on both directions use XTEA (and the Adler-32 checksum, as from the start). Replies:
#   0x0B error: string message
#   0x64 character list: u8 world count, per world (u8 id, string name, string host, u16 port);
#        u8 character count, per character (u8 world id, string name); u16 premium days.
LOGIN_REQUEST = 0x01
LOGIN_ERROR = 0x0B
CHARACTER_LIST = 0x64


def build_service_login(version, rsa, xtea_key, account, password, os_code=10):
    w = Writer().u8(LOGIN_REQUEST).u16(os_code).u16(version).u32(version)
    block = Writer().u8(0)
    for word in xtea_key:
        block.u32(word)
    block.string(account).string(password)
    if len(block) > rsa.size:
        raise ValueError("account and password do not fit the login block")
    w.raw(rsa.encrypt(block.bytes() + bytes(rsa.size - len(block))))
    return w.bytes()


def parse_service_login(payload, rsa):
    r = Reader(payload)
    try:
        if r.u8() != LOGIN_REQUEST:
            raise LoginError("Expected a login request.")
        fields = {"os": r.u16(), "protocol": r.u16(), "client": r.u32()}
        if r.remaining() != rsa.size:
            raise LoginError("The login block has the wrong size.")
        block = Reader(rsa.decrypt(r.raw(rsa.size)))
        if block.u8() != 0:
            raise LoginError("The login block does not decrypt.")
        fields["xtea"] = tuple(block.u32() for _ in range(4))
        fields["account"] = block.string()
        fields["password"] = block.string()
        return fields
    except (MessageError, ValueError) as error:
        raise LoginError("Malformed login request: %s" % error) from None


def build_character_list(worlds, characters, premium_days=0):
    """worlds: (id, name, host, port) tuples; characters: (world id, name) tuples."""
    w = Writer().u8(CHARACTER_LIST).u8(len(worlds))
    for world_id, name, host, port in worlds:
        w.u8(world_id).string(name).string(host).u16(port)
    w.u8(len(characters))
    for world_id, name in characters:
        w.u8(world_id).string(name)
    return w.u16(premium_days).bytes()


def parse_service_reply(payload):
    """('error', text) or ('characters', worlds, characters, premium days)."""
    r = Reader(payload)
    opcode = r.u8()
    if opcode == LOGIN_ERROR:
        return ("error", r.string())
    if opcode != CHARACTER_LIST:
        raise MessageError("unknown login reply 0x%02X" % opcode)
    worlds = [(r.u8(), r.string(), r.string(), r.u16()) for _ in range(r.u8())]
    characters = [(r.u8(), r.string()) for _ in range(r.u8())]
    return ("characters", worlds, characters, r.u16())


def build_error(text):
    return Writer().u8(LOGIN_ERROR).string(text).bytes()



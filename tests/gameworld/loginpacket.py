"""The game login packet (client message 0x0A) and the login service's messages, each written once
for both ends: the world parses what the test client builds with the same fields."""

from .wire import Reader, Writer, MessageError


class LoginError(Exception):
    """A login that is refused; the text goes to the client."""


def build_game_login(version, rsa, xtea_key, session_key="", character="", challenge=(0, 0), os_code=10):
    """The login packet as the client builds it for the version's features (session key login)."""
    v = version
    if not v.has(69):
        raise ValueError("version %d does not log in with a session key" % v.version)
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
    w.string(session_key).string(character)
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
    """The fields of a login packet as a server reads it; raises LoginError for one that cannot be
    read. The client's version text is there only when more than the RSA block and four bytes
    remain behind the client version."""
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
            if r.remaining() > rsa.size + 4:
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
        fields["session_key"] = r.string()
        fields["character"] = r.string()
        if v.has(3):
            fields["challenge"] = (r.u32(), r.u8())
        return fields
    except (MessageError, ValueError) as error:
        raise LoginError("Malformed login packet: %s" % error) from None


# The login service (versions that log in without HTTP). Client message: u8 0x01, u16 os, u16
# protocol version, u32 client version, three u32 file signatures, u8 0; then two RSA blocks of
# the key's size: u8 0, four u32 XTEA words, string account, string password, zero padding; and
# (the last block of the message) u8 0, string authenticator token, u8 stay logged in, padding.
# Both directions use XTEA from then on. The reply is one message of several parts:
#   0x0C / 0x0D, u8 0: the authenticator token accepted / refused (two-factor accounts only;
#        nothing follows a refusal)
#   0x14 message of the day: string "number\ntext"
#   0x28 session key: string "account\npassword\ntoken\nticks"
#   0x64 character list: u8 world count, per world (u8 id, string name, string host, u16 port,
#        u8 preview); u8 character count, per character (u8 world id, string name);
#        u8 0, u8 premium, u32 premium until
# or an error: 0x0B string (0x0A for clients below version 1076).
LOGIN_REQUEST = 0x01
OLD_LOGIN_ERROR = 0x0A
LOGIN_ERROR = 0x0B
TOKEN_ACCEPTED = 0x0C
TOKEN_REFUSED = 0x0D
MOTD = 0x14
SESSION_KEY = 0x28
CHARACTER_LIST = 0x64
# The login error took its own opcode from this client version on.
LOGIN_ERROR_VERSION = 1076


def _rsa_block(rsa, block):
    if len(block) > rsa.size:
        raise ValueError("the fields do not fit the login block")
    return rsa.encrypt(block.bytes() + bytes(rsa.size - len(block)))


def build_service_login(version, rsa, xtea_key, account, password, token="", os_code=10, signatures=(0, 0, 0)):
    w = Writer().u8(LOGIN_REQUEST).u16(os_code).u16(version).u32(version)
    for signature in signatures:
        w.u32(signature)
    w.u8(0)
    block = Writer().u8(0)
    for word in xtea_key:
        block.u32(word)
    block.string(account).string(password)
    w.raw(_rsa_block(rsa, block))
    w.raw(_rsa_block(rsa, Writer().u8(0).string(token).u8(0)))
    return w.bytes()


def parse_service_login(payload, rsa):
    r = Reader(payload)
    try:
        if r.u8() != LOGIN_REQUEST:
            raise LoginError("Expected a login request.")
        fields = {"os": r.u16(), "protocol": r.u16(), "client": r.u32(),
                  "signatures": (r.u32(), r.u32(), r.u32())}
        r.u8()
        if r.remaining() < 2 * rsa.size:
            raise LoginError("The login blocks are too short.")
        block = Reader(rsa.decrypt(r.raw(rsa.size)))
        if block.u8() != 0:
            raise LoginError("The login block does not decrypt.")
        fields["xtea"] = tuple(block.u32() for _ in range(4))
        fields["account"] = block.string()
        fields["password"] = block.string()
        token_block = Reader(rsa.decrypt(payload[-rsa.size:]))
        if token_block.u8() != 0:
            raise LoginError("The token block does not decrypt.")
        fields["token"] = token_block.string()
        return fields
    except (MessageError, ValueError) as error:
        raise LoginError("Malformed login request: %s" % error) from None


def build_service_error(protocol, text):
    opcode = LOGIN_ERROR if protocol >= LOGIN_ERROR_VERSION else OLD_LOGIN_ERROR
    return Writer().u8(opcode).string(text).bytes()


def build_token_refused():
    return Writer().u8(TOKEN_REFUSED).u8(0).bytes()


def build_service_reply(two_factor, motd, session_key, worlds, characters, premium=False, premium_until=0):
    """worlds: (id, name, host, port, preview) tuples; characters: (world id, name) tuples."""
    w = Writer()
    if two_factor:
        w.u8(TOKEN_ACCEPTED).u8(0)
    w.u8(MOTD).string(motd)
    w.u8(SESSION_KEY).string(session_key)
    w.u8(CHARACTER_LIST).u8(len(worlds))
    for world_id, name, host, port, preview in worlds:
        w.u8(world_id).string(name).string(host).u16(port).u8(preview)
    w.u8(len(characters))
    for world_id, name in characters:
        w.u8(world_id).string(name)
    return w.u8(0).u8(1 if premium else 0).u32(premium_until).bytes()


def parse_service_reply(payload):
    """The parts of a reply in order, as (opcode, value) pairs: an error's or the message of the
    day's text, the session key, None for the token answers, and for the character list a dict
    of "worlds", "characters", "premium" and "premium_until"."""
    r = Reader(payload)
    parts = []
    while not r.eof():
        opcode = r.u8()
        if opcode in (OLD_LOGIN_ERROR, LOGIN_ERROR, MOTD, SESSION_KEY):
            parts.append((opcode, r.string()))
        elif opcode in (TOKEN_ACCEPTED, TOKEN_REFUSED):
            r.u8()
            parts.append((opcode, None))
        elif opcode == CHARACTER_LIST:
            worlds = [(r.u8(), r.string(), r.string(), r.u16(), r.u8()) for _ in range(r.u8())]
            characters = [(r.u8(), r.string()) for _ in range(r.u8())]
            r.u8()
            parts.append((opcode, {"worlds": worlds, "characters": characters, "premium": r.u8(),
                                   "premium_until": r.u32()}))
        else:
            raise MessageError("unknown login reply 0x%02X" % opcode)
    return parts

"""What a server of each client version writes and reads, field by field, as public servers of
that version do (their writers and readers, not the sample's lists): each field is named by the
game feature with which the client reads it. Whatever the client turned on, the world writes
every message in its version's form, so a client that lacks a feature misreads the world as it
would misread a real server. Also the version thresholds of the messages the world writes."""

# The fields, under the game feature that gates them in the client.
FIELDS = {
    1: "Adler-32 checksum of the frames up to the login",
    2: "login service: the account as a string",
    3: "challenge 0x1F first; the login packet answers it",
    4: "death 0x28: penalty byte after a death of type 0",
    5: "NPC trade 0x7A: the NPC's name first",
    6: "statistics: free capacity uint32",
    7: "statistics: experience uint64",
    8: "statistics: total capacity uint32 (below 12.81)",
    9: "statistics: base magic level and base speed; skills: base levels",
    10: "statistics: regeneration time",
    11: "open channel 0xAC and own private channel 0xB2: member and invited name lists",
    12: "outfits carry the mount; outfit window lists mounts",
    13: "tile description: environment word per tile",
    14: "creature record: emblem of a new creature",
    15: "item record: animation byte of animated items",
    20: "statistics: offline training time",
    22: "creature names: each word capitalised",
    24: "0x1D is the server's ping, 0x1E the answer",
    28: "statistics: health, mana and mana shield uint32",
    29: "skills: level uint16",
    32: "cancel target 0xA3: uint32 attack sequence; attack and follow carry it too",
    35: "pending game 0x0A, answered by 0x0F, then enter game",
    36: "login success: the three speed coefficients",
    39: "NPC trade: sell lists carry uint16 amounts; buy 0x7A and sell 0x7B read uint16 amounts",
    40: "containers: pagination, uint16 slots",
    41: "creature record: type and mark; item record: mark byte (below 12.81)",
    42: "outfit look type uint16",
    43: "statistics: stamina",
    44: "outfit addons",
    45: "talk: statement id",
    46: "talk: speaker level",
    47: "fluid values of the server's fluid table (the client translates them)",
    48: "player states uint16 (below 12.81)",
    49: "outfit window: outfit list with names and addons",
    50: "player modes: PvP mode",
    51: "edit text 0x96: date string last",
    52: "VIP entry 0xD2: description, icon and notify; VIPs sent at login",
    53: "skills: base level uint16",
    54: "creature record: icon",
    57: "basic data: premium until",
    58: "browse field 0xCB read by the server",
    61: "the first message carries its own size word (below 14.05)",
    62: "login packet: a zero byte before the RSA block",
    63: "login packet: RSA block with the XTEA key; XTEA from then on",
    64: "login packet: uint32 client version",
    65: "login packet: content revision (below 13.34)",
    66: "statistics: experience rates",
    67: "login packet: authenticator token",
    69: "login packet: session key and character name",
    70: "death 0x28: death type byte",
    73: "login success: store URL and package size",
    74: "store categories: state byte",
    76: "skills: extended skills 7 to 12",
    78: "statistics: level uint16",
    79: "statistics: soul",
    82: "basic data: a byte after the vocation",
    83: "item record: loot container flag of containers (without 106)",
    84: "item record: obtain container flag of containers (without 106)",
    85: "item record: a podium's look",
    86: "item record: tier of classified items",
    87: "item record: charges of wear-out items",
    88: "item record: duration of expiring items",
    89: "item record: an empty podium's uint16",
    91: "basic data: spell ids uint16",
    92: "login success: one more byte",
    93: "forge data 0x86: grades and the dust and chance tail",
    94: "skills: one more byte",
    95: "0x85 is the login music, not a missile",
    96: "VIP entries: groups; 0xD4 is the VIP groups",
    97: "prey free rerolls 0xE6: uint32",
    98: "player goods: money uint64 (below 12.81)",
    101: "item record: shader string; edit text carries an item",
    102: "creature record: shader string",
    103: "creature record: attached effect list",
    105: "effect list and remove effect: uint16 ids",
    106: "item record: container kind byte in place of the flags of 83 and 84",
    108: "player states: one more byte (from 12.81)",
    109: "skills: extended skills 10 and 12",
    110: "market item detail: 26 descriptions",
    111: "login success: no bug-report byte",
    112: "item record: uint16 of deco kits (wrapped furniture)",
    113: "open container 0x6E: a trailing block (byte, counted byte and string list)",
    118: "outfits: wings, aura, effect and shader; outfit window: four more lists",
    119: "forge data 0x86: convergence prices and dust",
    123: "outfits: familiar; outfit window: familiars",
    124: "add thing 0x6A: stack position",
    126: "skills: skills 13 to 16, capacities",
    127: "skills: the combat block",
    130: "skills: third defence figure",
    131: "statistics: level percent uint16 in hundredths",
}

_13 = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 14, 20, 22, 24, 28, 29, 32, 35, 36, 39, 40, 41, 42, 43, 44, 45, 46, 47,
       49, 50, 51, 52, 53, 54, 57, 58, 61, 62, 63, 64, 65, 66, 67, 69, 70, 73, 78, 79, 82, 85, 86, 87, 88, 91, 94,
       95, 96, 123, 124}
WRITES = {
    1098: frozenset({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20, 22, 24, 29, 32, 35, 36, 40, 41, 42, 43,
                     44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 57, 58, 61, 62, 63, 64, 65, 66, 69, 70, 73, 76, 78,
                     79, 98, 109, 124}),
    1310: frozenset(_13 | {76, 83, 84, 92, 109, 126}),
    1513: frozenset(_13 | {74, 89, 93, 97, 101, 102, 103, 105, 106, 108, 110, 111, 112, 113, 118, 119, 127, 130,
                           131}),
}
# Fields a server turns on with the features message 0x43 at login, only for a client whose
# operating system code is at least FEATURES_MESSAGE_OS; other clients get them without.
FEATURES_MESSAGE = {1513: frozenset({101, 102, 103, 118})}
FEATURES_MESSAGE_OS = 10

# Wire codes of the message modes for protocol versions 1055 and above (mode -> code).
_MODE_CODES = {
    0: 0, 1: 1, 2: 2, 3: 3, 4: 4, 5: 5, 6: 6, 7: 7, 8: 8, 9: 9, 10: 11, 11: 12, 12: 13, 13: 14, 14: 15,
    15: 16, 16: 17, 17: 18, 18: 19, 19: 21, 20: 22, 21: 23, 22: 24, 23: 25, 24: 26, 25: 27, 26: 28,
    27: 29, 28: 30, 29: 31, 30: 32, 31: 33, 32: 34, 33: 35, 34: 36, 35: 37, 36: 38, 37: 39, 38: 40,
    39: 41, 40: 42, 41: 43, 42: 44, 50: 20, 51: 10, 52: 48, 53: 49, 54: 50, 55: 51, 56: 52,
}
_MODE_OF_CODE = {code: mode for mode, code in _MODE_CODES.items()}

MODE_SAY = 1
MODE_STATUS = 19
# An NPC's words to one player, and a player's words to the NPCs, on the NPC channel.
MODE_NPC_FROM = 51
MODE_NPC_TO = 11
# Modes whose client talk message carries a receiver name, and those that carry a channel id.
MODES_WITH_RECEIVER = frozenset({5, 15, 48})
MODES_WITH_CHANNEL = frozenset({6, 7, 8, 13})


class Version:
    def __init__(self, version, os_code=FEATURES_MESSAGE_OS):
        """os_code: the client's operating system, which decides the fields of the features
        message (all of them until the login packet says otherwise)."""
        if version not in WRITES:
            raise ValueError("unsupported version %s (supported: %s)" % (version, ", ".join(map(str, sorted(WRITES)))))
        self.version = version
        self.os_code = os_code
        self.announced = FEATURES_MESSAGE.get(version, frozenset()) if os_code >= FEATURES_MESSAGE_OS else frozenset()
        self.features = WRITES[version] - (FEATURES_MESSAGE.get(version, frozenset()) - self.announced)

    def for_os(self, os_code):
        """The same version as written to a client of that operating system."""
        return Version(self.version, os_code)

    def has(self, feature):
        return feature in self.features

    # Connection set-up.
    @property
    def world_name_line(self):
        return self.version >= 1200

    @property
    def sequenced(self):
        """Whether the client numbers its frames from the world-name line on and reads sequence
        numbers (with the compression flag) in place of checksums."""
        return self.version >= 1200

    def server_sequences(self, os_code):
        """Whether the server numbers its frames after the login packet: only for the client
        operating systems 4 to 12; others keep getting Adler-32 checksums."""
        return self.sequenced and 4 <= os_code <= 12

    @property
    def block_framing(self):
        """Frames count 8-byte blocks and carry a padding count in place of the inner length."""
        return self.version >= 1405

    @property
    def http_login(self):
        return self.version >= 1200

    def mode_code(self, mode):
        return _MODE_CODES[mode]

    def mode_of_code(self, code):
        return _MODE_OF_CODE.get(code, 255)

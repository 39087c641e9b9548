"""What each client version of the test world speaks: the game features the sample client turns
on for it (sample/login/gamesetup.lua lists the same numbers; 1098 loads the thing-type and sprite
files that datagen.py writes, 1310 its protobuf asset folder) and the version thresholds that
decide the optional fields of the messages the world writes and reads."""

FEATURES = {
    1098: frozenset({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20, 22, 24, 29, 32, 35, 36, 40, 41, 42, 43,
                     44, 45, 46, 48, 49, 50, 52, 53, 54, 57, 61, 62, 63, 64, 65, 66, 69, 70, 73, 76, 78, 79, 98,
                     109, 124}),
    1310: frozenset({1, 2, 3, 6, 7, 9, 10, 12, 14, 20, 22, 24, 28, 29, 35, 36, 40, 41, 42, 43, 44, 45, 46, 49, 50,
                     52, 53, 54, 57, 61, 62, 63, 64, 65, 66, 67, 69, 73, 76, 78, 79, 82, 83, 84, 85, 86, 87, 88, 91,
                     92, 94, 95, 96, 109, 123, 124, 126}),
}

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
# Modes whose client talk message carries a receiver name, and those that carry a channel id.
MODES_WITH_RECEIVER = frozenset({5, 15, 48})
MODES_WITH_CHANNEL = frozenset({6, 7, 8, 13})


class Version:
    def __init__(self, version):
        if version not in FEATURES:
            raise ValueError("unsupported version %s (supported: %s)" % (version, ", ".join(map(str, sorted(FEATURES)))))
        self.version = version
        self.features = FEATURES[version]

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
    def http_login(self):
        return self.version >= 1200

    def mode_code(self, mode):
        return _MODE_CODES[mode]

    def mode_of_code(self, code):
        return _MODE_OF_CODE.get(code, 255)

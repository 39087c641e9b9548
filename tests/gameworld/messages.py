"""Writers of the server messages the test world sends, shaped by the client version and its
game features."""

import struct

from .versions import MODE_STATUS
from .wire import Writer
from .world import LAST_SLOT, SLOT_BACKPACK, WORLD_LIGHT, Creature

# The client's view around the player: columns left and right, rows above and below.
RANGE_LEFT, RANGE_TOP, RANGE_RIGHT, RANGE_BOTTOM = 8, 6, 9, 7
VIEW_WIDTH = RANGE_LEFT + RANGE_RIGHT + 1
VIEW_HEIGHT = RANGE_TOP + RANGE_BOTTOM + 1
SEA_FLOOR = 7
UNDERGROUND_RANGE = 2
MAX_Z = 15
TILE_END = 0xFF00
MAX_THINGS_PER_TILE = 10
SERVER_BEAT = 50
# The creature speed formula's coefficients, sent with three decimals.
SPEED_COEFFICIENTS = (857.36, 261.29, -4795.01)
STORE_URL = "https://testworld.invalid/store/"
STORE_PACKAGE_SIZE = 25
# The forge's price per item class and tier: (class, ((tier, price), ...)).
FORGE_CLASS_PRICES = ((1, ((0, 25000),)), (2, ((0, 750000), (1, 5000000))),
                      (3, ((0, 4000000), (1, 10000000), (2, 20000000))),
                      (4, ((0, 8000000), (1, 20000000), (2, 40000000), (3, 65000000))))
# The forge's dust percent, dust to sliver, sliver to core and upgrade percent; its dust level
# and cap; dust of a fusion, a convergence fusion, a transfer and a convergence transfer; the base
# and improved fusion chances and the tier-loss reduction.
FORGE_DUST = (75, 3, 3, 25)
FORGE_DUST_LIMITS = (100, 225)
FORGE_DUST_COSTS = (100, 130, 100, 160)
FORGE_CHANCES = (50, 15, 50)
# What 0x7A writes for an offer without a price.
NO_PRICE = 0xFFFFFFFF
# The chat channels, the one a character reopens at login and the container id of the backpack
# it reopens.
CHANNELS = [(3, "World Chat"), (5, "Trade"), (7, "Help")]
LOGIN_CHANNEL = CHANNELS[2]
LOGIN_CONTAINER = 0
# Light intensity and colour of every creature.
CREATURE_LIGHT = (0, 215)
# The account's VIP list: an offline friend.
VIP_LIST = [(0x40000010, "Friend", False, "met at the temple", 0, False, ())]
# The looks of the outfit window: (look type, name, addons).
OUTFIT_LOOKS = [(1, "Citizen", 0)]
# Outfit, mount and familiar entries of the outfit window from 12.81 carry a mode byte.
ENTRY_MODE_VERSION = 1281
# The kind of the short 0x85 message that turns the login music off.
LOGIN_MUSIC_OFF = 1
# Entries of the effect list (0x83 from protocol 1203 on).
EFFECT_LIST_END, EFFECT_ENTRY, MISSILE_ENTRY = 0, 3, 4


def in_view(center, pos):
    """Whether pos lies in the area the client at center holds (its own floor only)."""
    return (pos[2] == center[2] and center[0] - RANGE_LEFT <= pos[0] <= center[0] + RANGE_RIGHT
            and center[1] - RANGE_TOP <= pos[1] <= center[1] + RANGE_BOTTOM)


class MessageWriter:
    """Writes things, creatures and map areas for one client; remembers which creatures that
    client knows, so that a creature is described in full once and by id afterwards."""

    def __init__(self, version, world):
        self.v = version
        self.world = world
        self.known = set()

    # Shared records.
    def item(self, w, item):
        v, t = self.v, item.type
        w.u16(item.id)
        if v.has(41) and v.version < 1281:
            w.u8(0xFF)
        if t.has_count:
            if v.has(104):
                w.u16(item.count)
            else:
                w.u8(min(item.count, 0xFF))
        if v.has(15) and t.phases > 1:
            w.u8(0xFE)  # any phase
        if t.container and v.has(106):
            w.u8(0)  # a plain container
        elif t.container:
            if v.has(83):
                w.u8(0)  # no loot container mark
            if v.has(84):
                w.u8(0)  # no obtain container mark
        if v.has(85) and t.podium:
            w.u16(0)  # the podium shows no outfit
            if v.has(89):
                w.u16(0)
            w.u16(0).u8(2).u8(1)  # no mount, facing south, visible
        if v.has(86) and t.classification:
            w.u8(0)  # tier
        if v.has(88) and t.expire:
            w.u32(0).u8(0)  # duration
        if v.has(87) and t.wear_out:
            w.u32(0).u8(0)  # charges
        if v.has(112) and t.deco_kit:
            w.u16(0)
        if v.has(101):
            w.string("")  # no shader

    def outfit(self, w, outfit, mount=True):
        """mount=False: the form without the mount (prey monsters)."""
        if self.v.has(42):
            w.u16(outfit.look_type)
        else:
            w.u8(outfit.look_type)
        if outfit.look_type:
            w.u8(outfit.head).u8(outfit.body).u8(outfit.legs).u8(outfit.feet)
            if self.v.has(44):
                w.u8(outfit.addons)
        else:
            w.u16(0)
        if self.v.has(12) and mount:
            w.u16(outfit.mount)
            if self.v.version >= 1281 and outfit.mount:
                w.u8(0).u8(0).u8(0).u8(0)
        if self.v.has(118) and mount:
            w.u16(0).u16(0).u16(0).string("")  # wings, aura, effect, shader

    def creature(self, w, creature):
        v = self.v.version
        known = creature.id in self.known
        if known:
            w.u16(98).u32(creature.id)
        else:
            w.u16(97).u32(0).u32(creature.id)
            if v >= 910:
                w.u8(creature.kind)
            w.string(creature.name)
            self.known.add(creature.id)
        w.u8(creature.health).u8(creature.direction)
        self.outfit(w, creature.outfit)
        w.u8(CREATURE_LIGHT[0]).u8(CREATURE_LIGHT[1])
        w.u16(creature.speed)
        if v >= 1281:
            w.u8(0)  # no icons
        w.u8(0).u8(0)  # skull, shield
        if self.v.has(14) and not known:
            w.u8(0)  # emblem
        kind = creature.kind if self.v.has(41) else 0
        if self.v.has(41):
            w.u8(kind)
        if v >= 1281 and kind == 0:
            w.u8(0)  # vocation
        if self.v.has(54):
            w.u8(0)  # icon
        if self.v.has(41):
            w.u8(255)  # no mark
            if v < 1281:
                w.u16(0)
        if v >= 1281:
            w.u8(0)
        if v >= 854:
            w.u8(1)  # unpassable
        if self.v.has(102):
            w.string("")  # no shader
        if self.v.has(103):
            w.u8(0)  # no attached effects

    def creature_turn(self, w, creature):
        w.u16(99).u32(creature.id).u8(creature.direction)
        if self.v.version >= 953:
            w.u8(1)

    def thing(self, w, thing):
        if isinstance(thing, Creature):
            self.creature(w, thing)
        else:
            self.item(w, thing)

    # Map areas.
    def _tile_things(self, w, tile):
        if self.v.has(13):
            w.u16(0)  # no environment effect
        for thing in tile.things[:MAX_THINGS_PER_TILE]:
            self.thing(w, thing)

    def floor_tiles(self, w, x, y, z, width, height, offset, skip):
        for nx in range(width):
            for ny in range(height):
                tile = self.world.tile((x + nx + offset, y + ny + offset, z))
                if tile is not None and tile.things:
                    if skip >= 0:
                        w.u16(TILE_END | skip)
                    skip = 0
                    self._tile_things(w, tile)
                else:
                    skip += 1
                    if skip == 0xFF:
                        w.u16(TILE_END | 0xFF)
                        skip = -1
        return skip

    def area(self, w, x, y, z, width, height):
        """The tile streams of the floors the client reads for an area of floor z."""
        if z > SEA_FLOOR:
            floors = range(z - UNDERGROUND_RANGE, min(z + UNDERGROUND_RANGE, MAX_Z) + 1)
        else:
            floors = range(SEA_FLOOR, -1, -1)
        skip = -1
        for nz in floors:
            skip = self.floor_tiles(w, x, y, nz, width, height, z - nz, skip)
        if skip >= 0:
            w.u16(TILE_END | skip)

    def map_description(self, center):
        w = Writer().u8(0x64).position(center)
        self.area(w, center[0] - RANGE_LEFT, center[1] - RANGE_TOP, center[2], VIEW_WIDTH, VIEW_HEIGHT)
        return w.bytes()

    def map_slice(self, direction, base):
        """The row or column that comes into view when the view moves one square from base."""
        x, y, z = base
        if direction == 0:
            w = Writer().u8(0x65)
            area = (x - RANGE_LEFT, y - 1 - RANGE_TOP, z, VIEW_WIDTH, 1)
        elif direction == 1:
            w = Writer().u8(0x66)
            area = (x + 1 + RANGE_RIGHT, y - RANGE_TOP, z, 1, VIEW_HEIGHT)
        elif direction == 2:
            w = Writer().u8(0x67)
            area = (x - RANGE_LEFT, y + 1 + RANGE_BOTTOM, z, VIEW_WIDTH, 1)
        else:
            w = Writer().u8(0x68)
            area = (x - 1 - RANGE_LEFT, y - RANGE_TOP, z, 1, VIEW_HEIGHT)
        if self.v.has(31):
            w.position(base)
        self.area(w, *area)
        return w.bytes()

    # Single changes.
    def add_thing(self, pos, stackpos, thing):
        w = Writer().u8(0x6A).position(pos)
        if self.v.has(124):
            w.u8(stackpos)
        self.thing(w, thing)
        return w.bytes()

    def remove_thing(self, pos, stackpos):
        return Writer().u8(0x6C).position(pos).u8(stackpos).bytes()

    def remove_creature(self, creature):
        self.known.discard(creature.id)
        return Writer().u8(0x6C).u16(0xFFFF).u32(creature.id).bytes()

    def move_creature(self, creature, destination):
        return Writer().u8(0x6D).u16(0xFFFF).u32(creature.id).position(destination).bytes()

    def turn_creature(self, creature):
        w = Writer().u8(0x6B).u16(0xFFFF).u32(creature.id)
        self.creature_turn(w, creature)
        return w.bytes()

    def creature_health(self, creature):
        return Writer().u8(0x8C).u32(creature.id).u8(creature.health).bytes()

    def creature_outfit(self, creature):
        w = Writer().u8(0x8E).u32(creature.id)
        self.outfit(w, creature.outfit)
        return w.bytes()

    def talk(self, statement, creature, mode, text):
        w = Writer().u8(0xAA)
        if self.v.has(45):
            w.u32(statement)
        w.string(creature.name)
        if self.v.has(45) and statement and self.v.version >= 1281:
            w.u8(0)
        if self.v.has(46):
            w.u16(1 if creature.kind != 1 else 0)
        w.u8(self.v.mode_code(mode)).position(creature.pos).string(text)
        return w.bytes()

    def vip_add(self, player_id, name, online, description="", icon=0, notify=False, groups=()):
        """One entry of the account's VIP list, as servers send them at login."""
        v = self.v
        w = Writer().u8(0xD2).u32(player_id).string(name)
        if v.has(52):
            w.string(description).u32(icon).u8(1 if notify else 0)
        w.u8(1 if online else 0)
        if v.has(96):
            w.u8(len(groups))
            for group in groups:
                w.u8(group)
        return w.bytes()

    def outfit_window(self, outfit, looks=OUTFIT_LOOKS):
        """The outfit window (0xC8): the outfit worn, the looks to choose from, no mounts and no
        familiars."""
        v = self.v
        w = Writer().u8(0xC8)
        self.outfit(w, outfit)
        if v.version >= 1281:
            if not outfit.mount:
                w.u32(0)  # the mount's colours, sent even without a mount
            w.u16(0)  # familiar look type
        entry_modes = v.version >= ENTRY_MODE_VERSION
        if v.has(49):
            (w.u16 if entry_modes else w.u8)(len(looks))
            for look_type, name, addons in looks:
                w.u16(look_type).string(name).u8(addons)
                if entry_modes:
                    w.u8(0)
        elif v.has(42):
            w.u16(1).u16(2)
        else:
            w.u8(1).u8(2)
        if v.has(12):
            (w.u16 if entry_modes else w.u8)(0)
        if v.has(123):
            w.u16(0)
        if v.version >= 1281:
            w.u8(0).u8(0).u8(0)  # try-outfit mode, mounted, random mount
        if v.has(118):
            w.u8(0).u8(0).u8(0).u8(0)  # no wings, auras, effects or shaders to choose
        return w.bytes()

    def text_message(self, mode, text):
        return Writer().u8(0xB4).u8(self.v.mode_code(mode)).string(text).bytes()

    def cancel_walk(self, direction):
        return Writer().u8(0xB5).u8(direction).bytes()

    # Features, channels, targets, death and trade.
    def features(self, features):
        """0x43: turns each (feature, on) of the list on or off in the client."""
        w = Writer().u8(0x43).u16(len(features))
        for feature, on in features:
            w.u8(feature).u8(1 if on else 0)
        return w.bytes()

    def channel_list(self, channels):
        w = Writer().u8(0xAB).u8(len(channels))
        for channel_id, name in channels:
            w.u16(channel_id).string(name)
        return w.bytes()

    def open_channel(self, channel_id, name, members=(), invited=(), own=False):
        """0xAC, or 0xB2 for the player's own private channel; servers list the members and the
        invited (feature 11)."""
        w = Writer().u8(0xB2 if own else 0xAC).u16(channel_id).string(name)
        if self.v.has(11):
            for names in (members, invited):
                w.u16(len(names))
                for member in names:
                    w.string(member)
        return w.bytes()

    def cancel_target(self, sequence=0):
        w = Writer().u8(0xA3)
        if self.v.has(32):
            w.u32(sequence)
        return w.bytes()

    def death(self, death_type=0, penalty=100):
        w = Writer().u8(0x28)
        if self.v.has(70):
            w.u8(death_type)
        if self.v.has(4) and death_type == 0:
            w.u8(penalty)
        if self.v.version >= 1281:
            w.u8(0)
        return w.bytes()

    def close_npc_trade(self):
        return Writer().u8(0x7C).bytes()

    def npc_trade(self, npc_name, offers):
        """0x7A: the NPC's offers as (item id, name, weight, buy price, sell price); a price of
        None is no price."""
        v = self.v
        w = Writer().u8(0x7A)
        if v.has(5):
            w.string(npc_name)
        if v.version >= 1281:
            w.u16(0).string("")  # the currency: gold
        (w.u16 if v.version >= 900 else w.u8)(len(offers))
        for item_id, name, weight, buy, sell in offers:
            w.u16(item_id).u8(0).string(name).u32(weight)
            w.u32(NO_PRICE if buy is None else buy).u32(NO_PRICE if sell is None else sell)
        return w.bytes()

    def player_goods(self, money, goods):
        """0x7B: the player's money (below 12.81; newer servers send it as resource balances) and
        the (item id, amount) the NPC would buy."""
        v = self.v
        w = Writer().u8(0x7B)
        if v.version < 1281:
            if v.has(98):
                w.u64(money)
            else:
                w.u32(money)
        (w.u16 if v.version >= 1334 else w.u8)(len(goods))
        for item_id, amount in goods:
            w.u16(item_id)
            if v.has(39):
                w.u16(amount)
            else:
                w.u8(min(amount, 0xFF))
        return w.bytes()

    # Containers.
    def open_container(self, cid, item, has_parent=False, name=None):
        w = Writer().u8(0x6E).u8(cid)
        self.item(w, item)
        w.string(name or item.type.name).u8(item.type.capacity).u8(1 if has_parent else 0)
        if self.v.version >= 1281:
            w.u8(0)
        if self.v.has(40):
            w.u8(1).u8(0).u16(len(item.contents)).u16(0)
        w.u8(len(item.contents))
        for content in item.contents:
            self.item(w, content)
        if self.v.has(113):
            w.u8(0).u8(0)  # a byte and an empty list
        if self.v.version >= 1340:
            w.u8(0).u8(0)
        return w.bytes()

    def close_container(self, cid):
        return Writer().u8(0x6F).u8(cid).bytes()

    def container_add(self, cid, slot, item):
        w = Writer().u8(0x70).u8(cid)
        if self.v.has(40):
            w.u16(slot)
        self.item(w, item)
        return w.bytes()

    def container_remove(self, cid, slot):
        w = Writer().u8(0x72).u8(cid)
        if self.v.has(40):
            w.u16(slot).u16(0)
        else:
            w.u8(slot)
        return w.bytes()

    # Logging in.
    def first_message(self, payload):
        """The first message of a connection; it carries its own size word first (feature 61)."""
        if self.v.has(61) and self.v.version < 1405:
            return struct.pack("<H", len(payload)) + payload
        return payload

    def challenge(self, timestamp, random_byte):
        w = Writer().u8(0x1F).u32(timestamp).u8(random_byte)
        if self.v.version >= 1405:
            w.u8(0)
        return w.bytes()

    def login_error(self, text):
        return Writer().u8(0x14).string(text).bytes()

    def login_success(self, player):
        v = self.v
        w = Writer().u8(0x17).u32(player.id).u16(SERVER_BEAT)
        if v.has(36):
            for coefficient in SPEED_COEFFICIENTS:
                w.double(coefficient, 3)
        if not v.has(111):
            w.u8(0)  # no bug reports
        if v.version >= 1054:
            w.u8(0)
        if v.version >= 1058:
            w.u8(0)
        if v.has(73):
            w.string(STORE_URL).u16(STORE_PACKAGE_SIZE)
        if v.version >= 1281:
            w.u8(0)  # no exiva options
            if v.has(92):
                w.u8(0)
        return w.bytes()

    def game_entry(self, player, world_name, world_time, first_login=False, world_light=WORLD_LIGHT):
        """What the server sends in one frame when the client enters the game. Newer servers put
        what their login scripts send (the time, the forge's prices, the VIP list) in front of
        enter game; older ones send the VIPs after the player's data and the outfit window of a
        character's first login with the welcome text (newer ones send it with the login's answer)."""
        v = self.v
        newer = v.version >= 1281
        out = []
        vips = [self.vip_add(*vip) for vip in VIP_LIST]
        if newer:
            out += [self.world_time(*world_time), self.forge_data()] + vips
        if v.has(95):
            out.append(self.login_music_off())
        if v.has(35):
            out.append(self.enter_game())
        s = player.stats
        out += [self.map_description(player.pos), self.basic_data(s), self.statistics(s), self.skills(s),
                self.player_states(), self.player_modes(s)]
        out += self.inventory(player)
        out += [self.world_light(*world_light), self.creature_light(player, *CREATURE_LIGHT)]
        if first_login and not newer:
            out.append(self.outfit_window(player.outfit))
        out.append(self.text_message(MODE_STATUS, "Welcome to %s." % world_name))
        if not newer:
            out += vips
        # The channel and the backpack the character had open when it left.
        channel_id, channel_name = LOGIN_CHANNEL
        out.append(self.open_channel(channel_id, channel_name, members=[player.name]))
        backpack = player.inventory.get(SLOT_BACKPACK)
        if backpack is not None and backpack.type.container:
            out.append(self.open_container(LOGIN_CONTAINER, backpack))
        out.append(self.extended_opcode(0))
        return out

    def login_answer(self, player, first_login=False):
        """What answers a game login. A newer server's login script opens the outfit window of a
        character's first login ahead of the login success; before everything a server that
        turns features on for the client's operating system sends them (0x43)."""
        out = [self.features([(feature, True) for feature in sorted(self.v.announced)])] if self.v.announced else []
        if first_login and self.v.version >= 1281:
            out.append(self.outfit_window(player.outfit))
        out.append(self.login_success(player))
        if self.v.has(35):
            out.append(self.pending_game())
        return out

    def pending_game(self):
        return b"\x0A"

    def enter_game(self):
        return b"\x0F"

    def extended_opcode(self, opcode, data=""):
        return Writer().u8(0x32).u8(opcode).string(data).bytes()

    def ping(self):
        return Writer().u8(0x1D if self.v.has(24) else 0x1E).bytes()

    def ping_answer(self):
        return Writer().u8(0x1E if self.v.has(24) else 0x1D).bytes()

    # The player's own numbers.
    def basic_data(self, stats):
        v = self.v
        w = Writer().u8(0x9F).u8(1 if stats.premium else 0)
        if v.has(57):
            w.u32(0)  # premium until
        w.u8(stats.vocation)
        if v.has(82):
            w.u8(0)
        w.u16(len(stats.spells))
        for spell in stats.spells:
            if v.has(91):
                w.u16(spell)
            else:
                w.u8(spell)
        if v.version >= 1281:
            w.u8(0)
        return w.bytes()

    def _points(self, w, *values):
        for value in values:
            if self.v.has(28):
                w.u32(value)
            else:
                w.u16(value)

    def statistics(self, s):
        v = self.v
        w = Writer().u8(0xA0)
        self._points(w, s.health, s.max_health)
        if v.has(6):
            w.u32(s.free_capacity)
        else:
            w.u16(s.free_capacity)
        if v.version < 1281 and v.has(8):
            w.u32(s.total_capacity)
        if v.has(7):
            w.u64(s.experience)
        else:
            w.u32(s.experience)
        if v.has(78):
            w.u16(s.level)
        else:
            w.u8(s.level)
        if v.has(131):
            w.u16(s.level_percent * 100)
        else:
            w.u8(s.level_percent)
        if v.has(66):
            if v.version <= 1096:
                w.double(s.experience_rates[0] / 100, 2)
            else:
                rates = [0, 1, 2, 3, 4] if v.version < 1281 else [0, 2, 3, 4]
                for rate in rates:
                    w.u16(s.experience_rates[rate])
        self._points(w, s.mana, s.max_mana)
        if v.version < 1281:
            w.u8(s.magic_level)
            if v.has(9):
                w.u8(s.base_magic_level)
            w.u8(0)  # magic level percent
        if v.has(79):
            w.u8(s.soul)
        if v.has(43):
            w.u16(s.stamina)
        if v.has(9):
            w.u16(s.base_speed)
        if v.has(10):
            w.u16(s.regeneration)
        if v.has(20):
            w.u16(s.offline_training)
        if v.version >= 1097:
            w.u16(0).u8(0)  # no store experience boost
        if v.version >= 1281:
            self._points(w, 0, 0)  # mana shield
        return w.bytes()

    def skills(self, s):
        v = self.v
        w = Writer().u8(0xA1)
        if v.version >= 1281:
            w.u16(s.magic_level).u16(s.base_magic_level).u16(s.base_magic_level).u16(0)
        for level, base in s.skills:
            if v.has(29):
                w.u16(level)
            else:
                w.u8(level)
            if v.has(9):
                if v.has(53):
                    w.u16(base)
                else:
                    w.u8(base)
            if v.version >= 1281:
                w.u16(base).u16(0)  # percent in hundredths
            else:
                w.u8(0)
        if v.has(76):
            # Critical hit chance and damage, life and mana leech chance and amount.
            for skill in range(7, 13):
                if v.has(109) or skill not in (10, 12):
                    w.u16(0).u16(0)
        if v.has(94):
            w.u8(0)
        if v.has(126):
            for _ in range(13, 17 if v.version >= 1332 else 16):
                w.u16(0).u16(0)
            w.u32(s.total_capacity).u32(s.total_capacity)
        if v.has(127):
            w.u32(s.total_capacity).u32(s.total_capacity)  # total and base capacity
            w.u16(0)  # flat damage and healing
            w.u16(0).u8(0)  # attack value and element
            w.double(0, 2).u8(0)  # converted damage and element
            for _ in range(5):
                w.double(0, 2)  # imbuements
            w.u16(0).u16(0)
            if v.has(130):
                w.u16(0)
            w.double(0, 2).double(0, 2).u16(0)  # defence
            w.u8(0)  # no absorb values
            for _ in range(3):
                w.double(0, 2)  # forge bonuses
        return w.bytes()

    def player_states(self, states=0):
        v = self.v
        w = Writer().u8(0xA2)
        if v.version >= 1405:
            w.u64(states)
        elif v.version >= 1281:
            w.u32(states)
        elif v.has(48):
            w.u16(states)
        else:
            w.u8(states)
        if v.version >= 1281 and v.has(108):
            w.u8(0)
        return w.bytes()

    def player_modes(self, s):
        w = Writer().u8(0xA7)
        if not self.v.has(136):
            w.u8(s.fight_mode)
        w.u8(s.chase_mode).u8(s.safe_fight)
        if self.v.has(50) or self.v.has(136):
            w.u8(s.pvp_mode)
        return w.bytes()

    def inventory(self, player):
        """Every inventory slot, set (0x78) or empty (0x79)."""
        out = []
        for slot in range(1, LAST_SLOT + 1):
            item = player.inventory.get(slot)
            w = Writer().u8(0x78 if item else 0x79).u8(slot)
            if item:
                self.item(w, item)
            out.append(w.bytes())
        return out

    # Light, time and effects.
    def world_light(self, intensity, colour):
        return Writer().u8(0x82).u8(intensity).u8(colour).bytes()

    def creature_light(self, creature, intensity, colour):
        return Writer().u8(0x8D).u32(creature.id).u8(intensity).u8(colour).bytes()

    def world_time(self, hour, minute):
        return Writer().u8(0xEF).u8(hour).u8(minute).bytes()

    def _id(self, w, thing_id, wide):
        if wide:
            w.u16(thing_id)
        else:
            w.u8(thing_id)

    def magic_effect(self, pos, effect_id):
        w = Writer().u8(0x83).position(pos)
        if self.v.version >= 1203:
            w.u8(EFFECT_ENTRY)
            self._id(w, effect_id, self.v.has(105))
            if self.v.has(132):
                w.u8(0)
            w.u8(EFFECT_LIST_END)
        else:
            self._id(w, effect_id, self.v.has(16))
        return w.bytes()

    def missile(self, origin, destination, missile_id):
        v = self.v
        if v.version >= 1203:
            w = Writer().u8(0x83).position(origin).u8(MISSILE_ENTRY)
            self._id(w, missile_id, v.has(105))
            w.i8(destination[0] - origin[0]).i8(destination[1] - origin[1])
            if v.has(132):
                w.u8(0)
            return w.u8(EFFECT_LIST_END).bytes()
        if v.has(95):
            raise ValueError("0x85 carries no missile with feature 95")
        w = Writer().u8(0x85).position(origin).position(destination)
        self._id(w, missile_id, v.has(77))
        return w.bytes()

    def login_music_off(self):
        """The short form of 0x85 (feature 95) that the login scripts of newer servers send."""
        if not self.v.has(95):
            raise ValueError("0x85 is a missile without feature 95")
        return Writer().u8(0x85).u8(LOGIN_MUSIC_OFF).u16(0).bytes()

    def forge_data(self, class_prices=FORGE_CLASS_PRICES):
        """The forge's prices: the class list, then with feature 93 no grades (and with 119 no
        convergence prices) and the dust and chance figures; without 93 a tail of zeros."""
        v = self.v
        if v.version < 1281:
            raise ValueError("forge data needs version 1281")
        w = Writer().u8(0x86).u8(len(class_prices))
        for class_id, tiers in class_prices:
            w.u8(class_id).u8(len(tiers))
            for tier, price in tiers:
                w.u8(tier).u64(price)
        wide_dust = v.version >= 1316
        if not v.has(93):
            return w.raw(bytes((13 if wide_dust else 11) + (2 if v.has(119) else 0))).bytes()
        w.u8(0)  # no grades
        if v.has(119):
            w.u8(0).u8(0)  # no convergence fusion or transfer prices
        w.u8(FORGE_DUST[0]).u8(FORGE_DUST[1]).u8(FORGE_DUST[2]).u8(FORGE_DUST[3])
        for value in FORGE_DUST_LIMITS:
            (w.u16 if wide_dust else w.u8)(value)
        w.u8(FORGE_DUST_COSTS[0])
        if v.has(119):
            w.u8(FORGE_DUST_COSTS[1])
        w.u8(FORGE_DUST_COSTS[2])
        if v.has(119):
            w.u8(FORGE_DUST_COSTS[3])
        return w.u8(FORGE_CHANCES[0]).u8(FORGE_CHANCES[1]).u8(FORGE_CHANCES[2]).bytes()

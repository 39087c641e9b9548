"""The test world: one floor of grass with walls, a few items, a bag, a monster and an NPC."""

import random

from .items import CREATURE, COMMON, item_type

NORTH, EAST, SOUTH, WEST, NORTH_EAST, SOUTH_EAST, SOUTH_WEST, NORTH_WEST = range(8)
_STEPS = {
    NORTH: (0, -1), EAST: (1, 0), SOUTH: (0, 1), WEST: (-1, 0),
    NORTH_EAST: (1, -1), SOUTH_EAST: (1, 1), SOUTH_WEST: (-1, 1), NORTH_WEST: (-1, -1),
}

PLAYER, MONSTER, NPC = 0, 1, 2
START = (100, 100, 7)
# The hour and minute of the world's clock: noon, as its full daylight (intensity, colour) says.
WORLD_TIME = (12, 0)
WORLD_LIGHT = (250, 215)
# Inventory slots: backpack, right hand (the last slot is 10).
SLOT_BACKPACK, SLOT_RIGHT, LAST_SLOT = 3, 6, 10


def step(pos, direction):
    dx, dy = _STEPS[direction]
    return (pos[0] + dx, pos[1] + dy, pos[2])


def direction_between(a, b):
    for direction, (dx, dy) in _STEPS.items():
        if (a[0] + dx, a[1] + dy) == (b[0], b[1]):
            return direction
    return None


class Item:
    def __init__(self, id, count=1, contents=None):
        self.type = item_type(id)
        self.id = id
        self.count = count
        self.contents = contents if contents is not None else ([] if self.type.container else None)

    @property
    def priority(self):
        return self.type.priority

    def __repr__(self):
        return "Item(%d, %d)" % (self.id, self.count)


class Outfit:
    def __init__(self, look_type, head=0, body=0, legs=0, feet=0, addons=0, mount=0):
        self.look_type, self.head, self.body, self.legs, self.feet = look_type, head, body, legs, feet
        self.addons, self.mount = addons, mount


class Creature:
    priority = CREATURE

    def __init__(self, id, name, kind, pos, outfit, speed=220, direction=SOUTH):
        self.id, self.name, self.kind, self.pos, self.outfit = id, name, kind, pos, outfit
        self.speed = speed
        self.direction = direction
        self.health = 100


class PlayerStats:
    """The numbers of a new level 8 character without vocation; capacities in hundredths."""

    def __init__(self):
        self.health = self.max_health = 185
        self.mana = self.max_mana = 90
        self.free_capacity = self.total_capacity = 47000
        self.experience = 4200
        self.level = 8
        self.level_percent = 0
        self.magic_level = self.base_magic_level = 0
        self.soul = 100
        self.stamina = 2520
        self.base_speed = 220
        self.regeneration = 0
        self.offline_training = 720
        # Experience rates by type: base, voucher, low level bonus, boost, stamina.
        self.experience_rates = {0: 100, 1: 0, 2: 0, 3: 0, 4: 100}
        self.skills = [(10, 10)] * 7
        self.premium = False
        self.vocation = 0
        self.spells = [1, 2, 3]
        self.fight_mode, self.chase_mode, self.safe_fight, self.pvp_mode = 1, 0, 1, 0


def player_outfit():
    return Outfit(1, 78, 69, 58, 76)


def starting_inventory():
    """slot -> item of a new character: an empty bag on the back and a sword in hand."""
    return {SLOT_BACKPACK: Item(114, contents=[]), SLOT_RIGHT: Item(120)}


class Tile:
    def __init__(self, pos):
        self.pos = pos
        self.things = []

    def add(self, thing):
        """Places a thing where the client's tile places it without a stack position: grounds,
        borders, bottom and top items and creatures after the things of the same kind, common
        items in front of the older ones."""
        priority = thing.priority
        for index, other in enumerate(self.things):
            if (other.priority > priority) if priority <= CREATURE else (other.priority >= priority):
                self.things.insert(index, thing)
                return index
        self.things.append(thing)
        return len(self.things) - 1

    def remove(self, thing):
        self.things.remove(thing)

    def stackpos(self, thing):
        return self.things.index(thing)

    @property
    def creatures(self):
        return [t for t in self.things if isinstance(t, Creature)]

    def walkable(self):
        if not self.things or not isinstance(self.things[0], Item) or self.things[0].priority != 0:
            return False
        return not any(isinstance(t, Creature) or t.type.blocking for t in self.things)

    def top_moveable_item(self):
        for thing in self.things:
            if isinstance(thing, Item) and thing.priority == COMMON and thing.type.moveable:
                return thing
        return None


class World:
    """The map and the creatures on it. Observers (the game sessions) hear of every change."""

    def __init__(self, seed=None):
        self.tiles = {}
        self.creatures = {}
        self.observers = []
        self.random = random.Random(seed)
        self._next_player_id = 0x10000001
        self._build()

    # Building.
    def _build(self):
        for x in range(90, 120):
            for y in range(90, 114):
                ground = 101 if (x * 7 + y * 3) % 11 == 0 else 100
                self.add_item((x, y, 7), Item(ground))
        for x in range(90, 120):
            self.add_item((x, 90, 7), Item(109))
            self.add_item((x, 113, 7), Item(109))
        for y in range(91, 113):
            self.add_item((90, y, 7), Item(108))
            self.add_item((119, y, 7), Item(108))
        for x, y in ((108, 104), (109, 104), (108, 105), (109, 105), (110, 105)):
            self.tiles[(x, y, 7)].things[0] = Item(107)
        for x in range(103, 107):
            self.tiles[(x, 93, 7)].things[0] = Item(106)
        self.add_item((95, 95, 7), Item(110))
        self.add_item((111, 96, 7), Item(111))
        self.add_item((97, 107, 7), Item(112))
        self.add_item((101, 97, 7), Item(117))
        self.add_item((104, 101, 7), Item(119))
        self.add_item((104, 101, 7), Item(115))
        self.add_item((98, 99, 7), Item(120))
        self.add_item((102, 102, 7), Item(113, 25))
        self.add_item((101, 101, 7), Item(114, contents=[Item(113, 30), Item(122, 3), Item(121)]))
        self.npc = self.add_creature(Creature(0x80000001, "Echo", NPC, (103, 98, 7), self.person(95, 114, 0, 76)))
        self.monster = self.add_creature(Creature(0x40000001, "Rat", MONSTER, (96, 103, 7), Outfit(2), speed=150))
        self.monster_area = ((93, 99), (99, 108))

    @staticmethod
    def person(head, body, legs, feet):
        return Outfit(1, head, body, legs, feet)

    def add_item(self, pos, item):
        return self.tile(pos, create=True).add(item)

    def tile(self, pos, create=False):
        tile = self.tiles.get(tuple(pos))
        if tile is None and create:
            tile = self.tiles[tuple(pos)] = Tile(tuple(pos))
        return tile

    def add_creature(self, creature):
        self.creatures[creature.id] = creature
        self.tile(creature.pos, create=True).add(creature)
        return creature

    # Players.
    def spawn_player(self, name, outfit):
        pos = START
        for candidate in [START] + [(START[0] + dx, START[1] + dy, 7) for dx in range(-2, 3) for dy in range(-2, 3)]:
            tile = self.tile(candidate)
            if tile and tile.walkable():
                pos = candidate
                break
        player = Creature(self._next_player_id, name, PLAYER, pos, outfit)
        player.stats = PlayerStats()
        player.inventory = starting_inventory()
        self._next_player_id += 1
        self.add_creature(player)
        for observer in list(self.observers):
            observer.creature_appeared(player)
        return player

    def remove_player(self, player):
        if self.creatures.pop(player.id, None) is None:
            return
        tile = self.tile(player.pos)
        stackpos = tile.stackpos(player)
        tile.remove(player)
        for observer in list(self.observers):
            observer.creature_disappeared(player, stackpos)

    # Movement.
    def move_creature(self, creature, direction):
        """One step; False when the destination cannot be entered."""
        destination = step(creature.pos, direction)
        tile = self.tile(destination)
        if tile is None or not tile.walkable():
            return False
        origin = creature.pos
        old_tile = self.tile(origin)
        old_stackpos = old_tile.stackpos(creature)
        old_tile.remove(creature)
        tile.add(creature)
        creature.pos = destination
        if direction in (NORTH, EAST, SOUTH, WEST):
            creature.direction = direction
        else:
            creature.direction = EAST if direction in (NORTH_EAST, SOUTH_EAST) else WEST
        for observer in list(self.observers):
            observer.creature_moved(creature, origin, old_stackpos, direction)
        return True

    def turn_creature(self, creature, direction):
        creature.direction = direction
        for observer in list(self.observers):
            observer.creature_turned(creature)

    def wander_monster(self):
        """Moves the monster one square in a random free direction inside its area."""
        monster = self.monster
        (x0, x1), (y0, y1) = self.monster_area
        directions = [NORTH, EAST, SOUTH, WEST]
        self.random.shuffle(directions)
        for direction in directions:
            x, y, _ = step(monster.pos, direction)
            if x0 <= x <= x1 and y0 <= y <= y1 and self.move_creature(monster, direction):
                return True
        return False

    # Creature changes.
    def hurt(self, creature, percent):
        """Takes health; a creature that reaches 0 stands up again with full health. True when it
        died."""
        creature.health = max(0, creature.health - percent)
        for observer in list(self.observers):
            observer.creature_health_changed(creature)
        if creature.health == 0 and creature.kind != PLAYER:
            creature.health = 100
            for observer in list(self.observers):
                observer.creature_health_changed(creature)
            return True
        return False

    def change_outfit(self, creature, outfit):
        creature.outfit = outfit
        for observer in list(self.observers):
            observer.creature_outfit_changed(creature)

    # Talk.
    def say(self, creature, mode, text):
        for observer in list(self.observers):
            observer.creature_said(creature, mode, text)

"""The item and outfit types of the test world's data set. The world and the data generator
(datagen.py) read the same table, so an id means the same thing to the server and the client."""

GROUND, BORDER, BOTTOM, TOP, CREATURE, COMMON = range(6)


class ItemType:
    def __init__(self, id, name, ground_speed=0, priority=COMMON, blocking=False, moveable=True,
                 pickupable=False, stackable=False, fluid=False, container=False, capacity=0, phases=1,
                 podium=False, classification=0, wear_out=False, expire=False, deco_kit=False):
        self.id = id
        self.name = name
        self.ground_speed = ground_speed
        self.priority = GROUND if ground_speed else priority
        self.blocking = blocking
        self.moveable = moveable and not ground_speed
        self.pickupable = pickupable
        self.stackable = stackable
        self.fluid = fluid
        self.container = container
        self.capacity = capacity
        # Animation phases, and what the item record of newer clients carries for such items:
        # a podium's look, an upgrade classification's tier, charges, a duration, a deco kit's value.
        self.phases = phases
        self.podium = podium
        self.classification = classification
        self.wear_out = wear_out
        self.expire = expire
        # Wrapped furniture: its record carries a 16-bit value from 15.x on.
        self.deco_kit = deco_kit

    @property
    def has_count(self):
        # The item record carries a count byte for these.
        return self.stackable or self.fluid


_TYPES = [
    ItemType(100, "grass", ground_speed=150),
    ItemType(101, "dark grass", ground_speed=150),
    ItemType(102, "sand", ground_speed=160),
    ItemType(103, "dirt", ground_speed=140),
    ItemType(104, "snow", ground_speed=200),
    ItemType(105, "stone floor", ground_speed=100),
    ItemType(106, "wooden floor", ground_speed=100),
    ItemType(107, "water", ground_speed=500, blocking=True),
    ItemType(108, "stone wall", priority=BOTTOM, blocking=True, moveable=False),
    ItemType(109, "stone wall", priority=BOTTOM, blocking=True, moveable=False),
    ItemType(110, "tree", priority=BOTTOM, blocking=True, moveable=False),
    ItemType(111, "rock", blocking=True, moveable=False),
    ItemType(112, "bush", blocking=True, moveable=False),
    ItemType(113, "gold coin", pickupable=True, stackable=True),
    ItemType(114, "bag", pickupable=True, container=True, capacity=8),
    ItemType(115, "torch", pickupable=True),
    ItemType(116, "potion", pickupable=True, fluid=True),
    ItemType(117, "sign", moveable=False),
    ItemType(118, "stairs", moveable=False),
    ItemType(119, "table", moveable=False),
    ItemType(120, "sword", pickupable=True),
    ItemType(121, "shield", pickupable=True),
    ItemType(122, "apple", pickupable=True, stackable=True),
    ItemType(123, "roof", priority=TOP, moveable=False),
]

ITEM_TYPES = {t.id: t for t in _TYPES}

# Outfit (creature) type ids: a person with colour layers, a rat.
OUTFIT_PERSON = 1
OUTFIT_RAT = 2
OUTFIT_COUNT = 2


def item_type(item_id):
    try:
        return ITEM_TYPES[item_id]
    except KeyError:
        raise KeyError("no item type %d" % item_id) from None

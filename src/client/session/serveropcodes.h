#pragma once

#include <cstdint>

// The first byte of every server message, one name each, grouped by the family that reads it.
// Where the client version or a game feature gives one byte two messages, each has its name.
namespace ServerOpcode {
enum : uint8_t {
    // session: login, pings, death, extended opcodes, features
    PendingGame = 0x0A, // the login success when the server has no enter-game step
    GmActions = 0x0B,
    EnterGame = 0x0F,
    UpdateNeeded = 0x11,
    LoginError = 0x14,
    LoginAdvice = 0x15,
    LoginWait = 0x16,
    LoginSuccess = 0x17,
    SessionEnd = 0x18,
    IgnoredFlags = 0x19,
    BugReport = 0x1A,
    OfflineTrainingDialog = 0x1B,
    NpcChatWindow = 0x1C,
    Ping = 0x1D, // the ping answer without the newer ping order
    PingBack = 0x1E, // the ping without the newer ping order
    Challenge = 0x1F,
    Death = 0x28,
    ExtendedOpcode = 0x32,
    Features = 0x43,
    Nothing = 0x9A,
    ServerError = 0xED,

    // map description and walking
    MapAwareRange = 0x33,
    FloorDescription = 0x4B,
    MapDescription = 0x64,
    MapSliceNorth = 0x65,
    MapSliceEast = 0x66,
    MapSliceSouth = 0x67,
    MapSliceWest = 0x68,
    TileUpdate = 0x69,
    TileAddThing = 0x6A,
    TileTransformThing = 0x6B,
    TileRemoveThing = 0x6C,
    CreatureMove = 0x6D,
    CancelWalk = 0xB5,
    WalkWait = 0xB6,
    FloorChangeUp = 0xBE,
    FloorChangeDown = 0xBF,

    // creatures
    AttachedEffect = 0x34,
    DetachEffect = 0x35,
    CreatureShader = 0x36,
    CreatureTyping = 0x38,
    AttachPaperdoll = 0x3C,
    DetachPaperdoll = 0x3D,
    CreatureMark = 0x86, // below the forge's version
    Trappers = 0x87, // below the forge's version
    CreatureData = 0x8B,
    CreatureHealth = 0x8C,
    CreatureLight = 0x8D,
    CreatureOutfit = 0x8E,
    CreatureSpeed = 0x8F,
    CreatureSkull = 0x90,
    CreatureShield = 0x91,
    CreaturePassable = 0x92,
    CreaturesMark = 0x93,
    PlayerHelpers = 0x94,
    CreatureType = 0x95,
    CancelTarget = 0xA3,

    // effects, missiles and light
    MapShader = 0x37,
    WorldLight = 0x82,
    MagicEffects = 0x83,
    RemoveMagicEffect = 0x84, // from client version 1320
    AnimatedText = 0x84, // below client version 1320
    Missile = 0x85,
    IgnoredU16 = 0xD9,

    // containers, inventory, item information and trade
    OpenContainer = 0x6E,
    CloseContainer = 0x6F,
    ContainerAddItem = 0x70,
    ContainerUpdateItem = 0x71,
    ContainerRemoveItem = 0x72,
    InventorySet = 0x78,
    InventoryClear = 0x79,
    NpcTradeOpen = 0x7A,
    PlayerGoods = 0x7B,
    NpcTradeClose = 0x7C,
    OwnTrade = 0x7D,
    CounterTrade = 0x7E,
    TradeClose = 0x7F,
    ItemList = 0xCD,
    ItemInfo = 0xF4,
    PlayerInventory = 0xF5,

    // talk, channels and text messages
    Talk = 0xAA,
    ChannelList = 0xAB,
    OpenChannel = 0xAC,
    OpenPrivateChannel = 0xAD,
    RuleViolationChannel = 0xAE,
    RuleViolationRemove = 0xAF,
    RuleViolationCancel = 0xB0,
    RuleViolationLock = 0xB1, // below client version 1310
    OpenOwnPrivateChannel = 0xB2,
    CloseChannel = 0xB3,
    TextMessage = 0xB4,
    ChannelEvent = 0xF3,

    // the local player's data
    IgnoredValues = 0x98,
    Blessings = 0x9C,
    IgnoredValue = 0x9D,
    IgnoredList = 0x9E,
    PlayerBasicData = 0x9F,
    PlayerStats = 0xA0,
    PlayerSkills = 0xA1,
    PlayerStates = 0xA2,
    SpellCooldown = 0xA4,
    SpellGroupCooldown = 0xA5,
    MultiUseCooldown = 0xA6,
    PlayerModes = 0xA7,
    IgnoredByte = 0xA8,
    RestingAreaState = 0xA9,
    ResourceBalance = 0xEE,

    // inspection and the cyclopedia's character pages
    Inspection = 0x76,
    InspectionState = 0x77,
    CyclopediaCharacterInfo = 0xDA,

    // social windows and trackers
    EditText = 0x96,
    EditList = 0x97,
    UnjustifiedPoints = 0xB7,
    OpenPvpSituations = 0xB8,
    CyclopediaTracker = 0xB9,
    OutfitWindow = 0xC8,
    ExivaOptions = 0xCA,
    SupplyTracker = 0xCE,
    LootStatistics = 0xCF,
    QuestTracker = 0xD0,
    KillTracker = 0xD1,
    VipAdd = 0xD2,
    VipState = 0xD3,
    VipGroups = 0xD4, // with the VIP groups feature
    VipLogout = 0xD4, // without it
    TutorialHint = 0xDC,
    AutomapFlag = 0xDD,
    WorldTime = 0xEF,
    QuestLog = 0xF0,
    QuestLine = 0xF1,
    ModalDialog = 0xFA,

    // store
    StoreResourceBalance = 0xDF,
    StoreError = 0xE0,
    StoreIgnored = 0xE1,
    StoreOfferDescriptions = 0xEA,
    StoreCoinBalance = 0xF2,
    StoreCategories = 0xFB,
    StoreOffers = 0xFC,
    StoreHistory = 0xFD,
    StorePurchaseStatus = 0xFE,

    // market
    MarketEnter = 0xF6,
    MarketDetail = 0xF8,
    MarketBrowse = 0xF9,

    // prey, daily rewards, imbuing, quick loot and the supply stash
    SupplyStash = 0x29,
    QuickLootContainers = 0xC0,
    DailyRewardCollectionState = 0xDE,
    RewardWall = 0xE2,
    DailyReward = 0xE4,
    RewardHistory = 0xE5,
    PreyFreeRerolls = 0xE6,
    PreyTimeLeft = 0xE7,
    PreyData = 0xE8,
    PreyRerollPrice = 0xE9,
    ImbuementWindow = 0xEB,
    CloseImbuementWindow = 0xEC,

    // forge (from client version 1281)
    ForgeData = 0x86,
    OpenForge = 0x87,
    ForgeHistory = 0x88,
    CloseForge = 0x89,
    ForgeResult = 0x8A,

    // destiny wheel, weapon proficiency and blessings
    ProficiencyExperience = 0x5C,
    WheelWindow = 0x5F,
    BlessDialog = 0x9B,
    WeaponProficiency = 0xC4,

    // bestiary and bosstiary
    BosstiaryFiller = 0x61,
    BosstiarySlots = 0x62,
    IgnoredByteList = 0x63,
    Bosstiary = 0x73,
    BossCooldown = 0xBD,
    BestiaryRaces = 0xD5,
    BestiaryOverview = 0xD6,
    BestiaryMonsterData = 0xD7,
    BestiaryCharms = 0xD8,

    // bounty, weekly and task-board tasks
    TaskBoard = 0x5B,
    Soulseals = 0xBA,
    TaskBoardTasks = 0xBB,

    // analyzers, trackers, highscores and client events
    SupplyStashAvailability = 0x2A,
    PartyAnalyzer = 0x2B,
    ImbuementTracker = 0x5D,
    PassiveData = 0x5E,
    ClientEvent = 0x75,
    Highscores = 0xB1, // from client version 1310
    Virtue = 0xC1,
    IgnoredShortMessage = 0xC3,
    IgnoredRecordWithList = 0xC6,
    IgnoredRecordList = 0xC7,
    ImpactTracker = 0xCC,
};
}

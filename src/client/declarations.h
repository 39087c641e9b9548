/*
 * Gives the game code one common vocabulary: the numeric codes for categories, attributes, actions
 * and stack order, plus forward declarations with their shared pointer and list aliases. It
 * includes only standard headers, so other headers can name these types without pulling in each
 * other's definitions. The lists hold shared pointers, so copying a list shares its objects and
 * keeps them alive.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Game-side types shared by the data, world and session code.

enum ThingCategory : uint8_t
{
    // Categories serve as array indices: ThingTypeManager::releaseUnusedTextures picks its type
    // list by this number and steps through them in turn. They must therefore run from 0 without
    // gaps.
    ThingCategoryItem = 0,
    ThingCategoryCreature = 1,
    ThingCategoryEffect = 2,
    ThingCategoryMissile = 3,
    ThingInvalidCategory = 4,
    // Equals the invalid value, 4, and so doubles as the number of real categories. A new category
    // has to go before ThingInvalidCategory and push it up by one, or loops that wrap at this
    // bound would skip it.
    ThingLastCategory = ThingInvalidCategory,
};

// Attribute codes of the thing-type file, after the remap by client version.
enum ThingAttr : uint8_t
{
    // These numbers are matched against file data, so an existing code must not be renumbered, and
    // a new one needs the value the file uses.
    ThingAttrGround = 0,
    ThingAttrGroundBorder = 1,
    ThingAttrOnBottom = 2,
    ThingAttrOnTop = 3,
    ThingAttrContainer = 4,
    ThingAttrStackable = 5,
    ThingAttrForceUse = 6,
    ThingAttrMultiUse = 7,
    ThingAttrWritable = 8,
    ThingAttrWritableOnce = 9,
    ThingAttrFluidContainer = 10,
    ThingAttrSplash = 11,
    ThingAttrNotWalkable = 12,
    ThingAttrNotMoveable = 13,
    ThingAttrBlockProjectile = 14,
    ThingAttrNotPathable = 15,
    ThingAttrPickupable = 16,
    ThingAttrHangable = 17,
    ThingAttrHookSouth = 18,
    ThingAttrHookEast = 19,
    ThingAttrRotateable = 20,
    ThingAttrLight = 21,
    ThingAttrDontHide = 22,
    ThingAttrTranslucent = 23,
    ThingAttrDisplacement = 24,
    ThingAttrElevation = 25,
    ThingAttrLyingCorpse = 26,
    ThingAttrAnimateAlways = 27,
    ThingAttrMinimapColor = 28,
    ThingAttrLensHelp = 29,
    ThingAttrFullGround = 30,
    ThingAttrLook = 31,
    ThingAttrCloth = 32,
    ThingAttrMarket = 33,
    ThingAttrUsable = 34,
    ThingAttrWrapable = 35,
    ThingAttrUnwrapable = 36,
    ThingAttrTopEffect = 37,
    ThingAttrNoMoveAnimation = 38, // in the format, no bit
    ThingAttrWearOut = 39,
    ThingAttrClockExpire = 40,
    ThingAttrExpire = 41,
    ThingAttrExpireStop = 42,
    ThingAttrPodium = 43,
    ThingAttrDecoKit = 44,
    // The codes jump from 44 to 251 here, so the enum cannot be walked as a dense range.
    ThingAttrDefaultAction = 251,
    ThingAttrFloorChange = 252,
    ThingAttrOpacity = 253, // in the format, no bit
    ThingAttrChargeable = 254,
    // The largest value a uint8_t holds, so no code can be added after it.
    ThingLastAttr = 255,
};

enum PlayerAction : uint8_t
{
    // Zero, so a value-initialised action means no action.
    PLAYER_ACTION_NONE = 0,
    PLAYER_ACTION_LOOK = 1,
    PLAYER_ACTION_USE = 2,
    PLAYER_ACTION_OPEN = 3,
    PLAYER_ACTION_AUTOWALK_HIGHLIGHT = 4,
};

// Intensity and an index of the 216-colour palette.
struct Light
{
    uint8_t intensity{ 0 };
    // The last valid index, as 216 colours are numbered 0 to 215. The type itself also admits 216
    // to 255, which lie outside the palette.
    uint8_t color{ 215 };
    // The defaulted comparison covers each member, including ones added later. Two lights of
    // intensity 0 with different colours therefore compare unequal, though neither has any
    // strength.
    bool operator==(const Light&) const = default;
};

// Stack priority of a thing on a tile; the tile keeps its stack sorted by it.
enum StackPriority : uint8_t
{
    // The first four values equal the codes of the matching attributes, ThingAttrGround to
    // ThingAttrOnTop, but nothing ties the two enums together; changing one leaves the other as it
    // was.
    StackPriorityGround = 0,
    StackPriorityGroundBorder = 1,
    StackPriorityOnBottom = 2,
    StackPriorityOnTop = 3,
    // Creatures rank between the on-top things and the common ones, so changing this number
    // changes the stack order.
    StackPriorityCreature = 4,
    StackPriorityCommon = 5,
};

// Which thing of a tile the mouse selection marks.
enum TileSelectType : uint8_t
{
    TileSelectNone = 0,
    TileSelectFiltered = 1,
    TileSelectNoFilter = 2,
};

// A forward declaration is enough to name a class in a pointer, a reference or a shared_ptr alias.
// Creating an object, calling its members or converting its pointer to one of a base class needs
// the header that defines it.
class ThingType;
class SpriteAnimator;
class ThingTypeManager;
class SpriteManager;
class SpriteAppearances;
class SpriteSheet;
class GameConfig;
class Game;

class AttachableObject;
class Thing;
class Item;
class Creature;
class Player;
class Npc;
class Monster;
class LocalPlayer;
class Effect;
class Missile;
class Tile;
class Map;
class StaticText;
class AnimatedText;
class AttachedEffect;
class AttachedEffectManager;
class Paperdoll;
class PaperdollManager;
class Container;
class ProtocolGame;
class LightSink;
class LightView;

using AttachableObjectPtr = std::shared_ptr<AttachableObject>;
using ThingPtr = std::shared_ptr<Thing>;
using ItemPtr = std::shared_ptr<Item>;
using CreaturePtr = std::shared_ptr<Creature>;
using PlayerPtr = std::shared_ptr<Player>;
using NpcPtr = std::shared_ptr<Npc>;
using MonsterPtr = std::shared_ptr<Monster>;
using LocalPlayerPtr = std::shared_ptr<LocalPlayer>;
using EffectPtr = std::shared_ptr<Effect>;
using MissilePtr = std::shared_ptr<Missile>;
using TilePtr = std::shared_ptr<Tile>;
using StaticTextPtr = std::shared_ptr<StaticText>;
using AnimatedTextPtr = std::shared_ptr<AnimatedText>;
using AttachedEffectPtr = std::shared_ptr<AttachedEffect>;
using PaperdollPtr = std::shared_ptr<Paperdoll>;
using ContainerPtr = std::shared_ptr<Container>;
using ProtocolGamePtr = std::shared_ptr<ProtocolGame>;

using ThingList = std::vector<ThingPtr>;
using ItemVector = std::vector<ItemPtr>;
using CreatureVector = std::vector<CreaturePtr>;
using TileList = std::vector<TilePtr>;

using ThingTypePtr = std::shared_ptr<ThingType>;
using ThingTypeList = std::vector<ThingTypePtr>;
using SpriteSheetPtr = std::shared_ptr<SpriteSheet>;

// map widget and client draw events
class UIMap;
class Client;
using UIMapPtr = std::shared_ptr<UIMap>;

// minimap widget, satellite map and position anchors
class SatelliteMap;
class UIMinimap;
class UIPositionAnchor;
class UIMapAnchorLayout;
using UIMinimapPtr = std::shared_ptr<UIMinimap>;
using UIPositionAnchorPtr = std::shared_ptr<UIPositionAnchor>;
using UIMapAnchorLayoutPtr = std::shared_ptr<UIMapAnchorLayout>;

// path finding and the minimap
class Minimap;
class MinimapBlock;
// Keep the keyword the same as in the definition. C++ allows class and struct to be mixed here,
// but MSVC encodes the keyword in mangled names, so a mismatch can end in link errors.
struct PathFindResult;
using MinimapBlockPtr = std::shared_ptr<MinimapBlock>;
using PathFindResultPtr = std::shared_ptr<PathFindResult>;

// map view and light view
class MapView;
using MapViewPtr = std::shared_ptr<MapView>;
using LightViewPtr = std::shared_ptr<LightView>;

// game widgets
class UIItem;
class UIEffect;
class UIMissile;
class UISprite;
class UICreature;
class UIProgressRect;
class UIGraph;
using UIItemPtr = std::shared_ptr<UIItem>;
using UIEffectPtr = std::shared_ptr<UIEffect>;
using UIMissilePtr = std::shared_ptr<UIMissile>;
using UISpritePtr = std::shared_ptr<UISprite>;
using UICreaturePtr = std::shared_ptr<UICreature>;
using UIProgressRectPtr = std::shared_ptr<UIProgressRect>;
using UIGraphPtr = std::shared_ptr<UIGraph>;

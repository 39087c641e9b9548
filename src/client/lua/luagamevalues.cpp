/*
 * Converts game values to Lua tables and back. Positions are built and read by hand, while the
 * other types list their Lua keys and members in a RecordFields specialisation that record::push
 * and record::read work from. Some outfit fields carry a condition, which record::applies checks
 * against the current protocol settings, so the same outfit can have different keys in different
 * sessions.
 */
#include "client/lua/luagamevalues.h"

#include "client/data/thingtype.h"
#include "client/declarations.h"
#include "client/data/thingtypemanager.h"
#include "client/lua/luarecord.h"
#include "client/protocolsettings.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luavaluecasts.h"

namespace {

// Leaves value untouched when the field does not convert, so the caller's initial value acts as
// the default. The table index must be absolute, because getField pushes onto the stack before the
// cast.
template<typename T>
void readField(int table, std::string_view key, T& value)
{
    g_lua.getField(key, table);
    // Casting into a temporary keeps a failed conversion from leaving a half-written result in
    // value.
    T read{};
    if (luavalue_cast(-1, read))
        value = read;
    // Removes the field pushed above, so the stack is as high as before and several reads can
    // follow each other.
    g_lua.pop();
}

}

// Both conditions must hold. A fromClientVersion of 0 sets no lower limit, and an empty feature
// asks for none; with a limit of 870, version 860 fails and 870 passes.
bool record::applies(const When& when)
{
    if (when.fromClientVersion != 0 && g_protocolSettings.clientVersion() < when.fromClientVersion)
        return false;
    return !when.feature || g_protocolSettings.has(*when.feature);
}

int luavalue_push(const Position& position)
{
    // Scripts see the invalid marker as nil instead of a table of odd coordinates. It does not
    // convert back: the cast below returns false for nil and leaves its position unchanged.
    if (position.isInvalidMarker()) {
        g_lua.pushNil();
        return 1;
    }
    g_lua.createTable(0, 3);
    luavalue_setField("x", position.x);
    luavalue_setField("y", position.y);
    luavalue_setField("z", position.z);
    return 1;
}

bool luavalue_cast(int index, Position& position)
{
    if (!g_lua.isTable(index))
        return false;
    // A negative index counts from the top and would point elsewhere once readField pushes a
    // value. With five values on the stack, -1 becomes 5 and -2 becomes 4.
    const int table = index < 0 ? g_lua.stackSize() + index + 1 : index;
    // Coordinates that are absent or do not convert stay 0, so an empty table still succeeds and
    // gives 0, 0, 0.
    int32_t x = 0, y = 0, z = 0;
    readField(table, "x", x);
    readField(table, "y", y);
    readField(table, "z", z);
    position = Position(x, y, static_cast<uint8_t>(z));
    return true;
}

namespace {
constexpr record::When WITH_ADDONS{ .feature = GameFeature::PlayerAddons };
constexpr record::When WITH_MOUNTS{ .feature = GameFeature::Mounts };
constexpr record::When WITH_FAMILIARS{ .feature = GameFeature::Familiars };
// Shared by the wings, effects, auras and shaders fields, which therefore appear or disappear
// together.
constexpr record::When WITH_WINGS{ .feature = GameFeature::WingsAurasEffectsShaders };
}

template<>
struct RecordFields<Light>
{
    static constexpr auto fields = std::tuple{ record::field("color", &Light::color), record::field("intensity", &Light::intensity) };
};

template<>
struct RecordFields<Outfit>
{
    using O = Outfit;
    // The strings are the keys scripts use, and some differ from the members: id is "type", auxId
    // is "auxType", and effect, aura and shader take plural keys. Renaming a member is harmless to
    // scripts, renaming a key is not.
    static constexpr auto fields = std::tuple{
        record::field("type", &O::id),
        record::field("auxType", &O::auxId),
        record::field("addons", &O::addons, WITH_ADDONS),
        record::field("head", &O::head),
        record::field("body", &O::body),
        record::field("legs", &O::legs),
        record::field("feet", &O::feet),
        record::field("mount", &O::mount, WITH_MOUNTS),
        record::field("familiar", &O::familiar, WITH_FAMILIARS),
        record::field("wings", &O::wings, WITH_WINGS),
        record::field("effects", &O::effect, WITH_WINGS),
        record::field("auras", &O::aura, WITH_WINGS),
        record::field("shaders", &O::shader, WITH_WINGS),
    };
};

// Unsigned 32-bit members and prices go as numbers, so that values above 2^31 stay positive.
template<>
struct RecordFields<RaceType>
{
    static constexpr auto fields = std::tuple{ record::field("raceId", &RaceType::raceId), record::field("name", &RaceType::name),
        record::field("outfit", &RaceType::outfit), record::field("category", &RaceType::category),
        record::field("hasCategory", &RaceType::hasCategory), record::field("boss", &RaceType::boss) };
};

template<>
struct RecordFields<MarketData>
{
    // No field here has a condition, so the table's keys do not depend on the client version or
    // features.
    static constexpr auto fields = std::tuple{ record::field("category", &MarketData::category), record::field("name", &MarketData::name),
        record::field("requiredLevel", &MarketData::requiredLevel), record::field("restrictVocation", &MarketData::restrictVocation),
        record::field("showAs", &MarketData::showAs), record::field("tradeAs", &MarketData::tradeAs) };
};

template<>
struct RecordFields<NPCData>
{
    static constexpr auto fields = std::tuple{ record::field("name", &NPCData::name), record::field("location", &NPCData::location),
        record::field("salePrice", &NPCData::salePrice), record::field("buyPrice", &NPCData::buyPrice),
        record::field("currencyObjectTypeId", &NPCData::currencyObjectTypeId),
        record::field("currencyQuestFlagDisplayName", &NPCData::currencyQuestFlagDisplayName) };
};

// These functions must stay below the specialisations: C++ requires an explicit specialisation to
// be declared before the first use that would instantiate the template.
int luavalue_push(const Light& light) { return record::push(light); }
int luavalue_push(const Outfit& outfit) { return record::push(outfit); }
// Outfit is the only record here that is also read back from Lua; the others are only pushed.
bool luavalue_cast(int index, Outfit& outfit) { return record::read(index, outfit); }
int luavalue_push(const RaceType& race) { return record::push(race); }
int luavalue_push(const MarketData& market) { return record::push(market); }
int luavalue_push(const NPCData& npc) { return record::push(npc); }

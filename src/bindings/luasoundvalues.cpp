/*
 * Turns a sound debug snapshot into a Lua table. Each RecordFields specialisation lists the keys
 * of one struct and the members they are read from, and luavalue_push at the end hands the
 * outermost struct to record::push. The snapshot's channels, sources, items and events have lists
 * of their own, which give the nested tables their keys.
 */
#include "bindings/luasoundvalues.h"

#include "client/lua/luagamevalues.h"
#include "client/lua/luarecord.h"
#include "client/sound/sounddebugsnapshot.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luavaluecasts.h"

using Snapshot = SoundDebugSnapshot;

template<>
struct RecordFields<Snapshot::Channel>
{
    using C = Snapshot::Channel;
    // Each string is the key scripts read and each pointer the member that supplies it. The two
    // are paired by hand, so a new struct member stays out of the table until it is added here.
    static constexpr auto fields = std::tuple{ record::field("id", &C::id), record::field("name", &C::name), record::field("gain", &C::gain),
        record::field("enabled", &C::enabled), record::field("activeSources", &C::activeSources), record::field("activity", &C::activity) };
};

template<>
struct RecordFields<Snapshot::Source>
{
    using S = Snapshot::Source;
    // Carries both channelName and channelId, so a script can match a source to its channel
    // without a second lookup for the name.
    static constexpr auto fields = std::tuple{ record::field("name", &S::name), record::field("channelName", &S::channelName),
        record::field("kind", &S::kind), record::field("channelId", &S::channelId), record::field("gain", &S::gain),
        record::field("position", &S::position), record::field("relative", &S::relative), record::field("looping", &S::looping),
        record::field("streaming", &S::streaming), record::field("combined", &S::combined) };
};

template<>
struct RecordFields<Snapshot::Item>
{
    using I = Snapshot::Item;
    static constexpr auto fields = std::tuple{ record::field("itemId", &I::itemId), record::field("effectId", &I::effectId),
        record::field("audioFileId", &I::audioFileId), record::field("itemCount", &I::itemCount), record::field("distance", &I::distance),
        record::field("position", &I::position), record::field("fileName", &I::fileName) };
};

// The timestamp goes as a number: milliseconds since the epoch do not fit a 32-bit integer.
template<>
struct RecordFields<Snapshot::Event>
{
    using E = Snapshot::Event;
    static constexpr auto fields = std::tuple{ record::field("soundEffectId", &E::soundEffectId),
        record::field("audioFileId", &E::audioFileId), record::field("soundSource", &E::soundSource),
        record::field("channelId", &E::channelId), record::field("gain", &E::gain), record::field("distance", &E::distance),
        record::field("timestamp", &E::timestamp), record::field("ageMs", &E::ageMs), record::field("secondary", &E::secondary),
        record::field("position", &E::position), record::field("fileName", &E::fileName) };
};

template<>
struct RecordFields<Snapshot>
{
    // The last four entries hold the nested records.
    static constexpr auto fields = std::tuple{ record::field("audioEnabled", &Snapshot::audioEnabled),
        record::field("debugMode", &Snapshot::debugMode), record::field("masterVolume", &Snapshot::masterVolume),
        record::field("masterActivity", &Snapshot::masterActivity), record::field("totalSources", &Snapshot::totalSources),
        record::field("channels", &Snapshot::channels), record::field("sources", &Snapshot::sources),
        record::field("items", &Snapshot::items), record::field("events", &Snapshot::events) };
};

// Stands after the specialisations because this call instantiates them: C++ requires an explicit
// specialisation to be declared before the first use that would instantiate the template.
int luavalue_push(const SoundDebugSnapshot& snapshot) { return record::push(snapshot); }

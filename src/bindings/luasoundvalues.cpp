#include "bindings/luasoundvalues.h"

#include "client/lua/luagamevalues.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luavaluecasts.h"
#include "framework/sound/sounddebugsnapshot.h"

namespace {

// An array table of `entries` under `key` of the table below it, one element table each.
template<typename Entry, typename Fill>
void setList(std::string_view key, const std::vector<Entry>& entries, int fields, const Fill& fill)
{
    g_lua.createTable(static_cast<int>(entries.size()), 0);
    int index = 1;
    for (const auto& entry : entries) {
        g_lua.createTable(0, fields);
        fill(entry);
        g_lua.rawSeti(index++);
    }
    g_lua.setField(key);
}

}

int luavalue_push(const SoundDebugSnapshot& snapshot)
{
    g_lua.createTable(0, 9);
    luavalue_setField("audioEnabled", snapshot.audioEnabled);
    luavalue_setField("debugMode", snapshot.debugMode);
    luavalue_setField("masterVolume", snapshot.masterVolume);
    luavalue_setField("masterActivity", snapshot.masterActivity);
    luavalue_setField("totalSources", snapshot.totalSources);

    setList("channels", snapshot.channels, 6, [](const SoundDebugSnapshot::Channel& channel) {
        luavalue_setField("id", channel.id);
        luavalue_setField("name", channel.name);
        luavalue_setField("gain", channel.gain);
        luavalue_setField("enabled", channel.enabled);
        luavalue_setField("activeSources", channel.activeSources);
        luavalue_setField("activity", channel.activity);
    });
    setList("sources", snapshot.sources, 9, [](const SoundDebugSnapshot::Source& source) {
        luavalue_setField("name", source.name);
        luavalue_setField("channelName", source.channelName);
        luavalue_setField("kind", source.kind);
        luavalue_setField("channelId", source.channelId);
        luavalue_setField("gain", source.gain);
        luavalue_setField("position", source.position);
        luavalue_setField("relative", source.relative);
        luavalue_setField("looping", source.looping);
        luavalue_setField("streaming", source.streaming);
        luavalue_setField("combined", source.combined);
    });
    setList("items", snapshot.items, 7, [](const SoundDebugSnapshot::Item& item) {
        luavalue_setField("itemId", item.itemId);
        luavalue_setField("effectId", item.effectId);
        luavalue_setField("audioFileId", item.audioFileId);
        luavalue_setField("itemCount", item.itemCount);
        luavalue_setField("distance", item.distance);
        luavalue_setField("position", item.position);
        luavalue_setField("fileName", item.fileName);
    });
    setList("events", snapshot.events, 11, [](const SoundDebugSnapshot::Event& event) {
        luavalue_setField("soundEffectId", event.soundEffectId);
        luavalue_setField("audioFileId", event.audioFileId);
        luavalue_setField("soundSource", event.soundSource);
        luavalue_setField("channelId", event.channelId);
        luavalue_setField("gain", event.gain);
        luavalue_setField("distance", event.distance);
        luavalue_setField("timestamp", static_cast<double>(event.timestamp));
        luavalue_setField("ageMs", event.ageMs);
        luavalue_setField("secondary", event.secondary);
        luavalue_setField("position", event.position);
        luavalue_setField("fileName", event.fileName);
    });
    return 1;
}

#include "bindings/luasoundvalues.h"

#include "client/lua/luagamevalues.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luavaluecasts.h"
#include "framework/sound/sounddebugsnapshot.h"

namespace {

void setBoolean(std::string_view key, bool value)
{
    g_lua.pushBoolean(value);
    g_lua.setField(key);
}

void setInteger(std::string_view key, int32_t value)
{
    g_lua.pushInteger(value);
    g_lua.setField(key);
}

void setNumber(std::string_view key, double value)
{
    g_lua.pushNumber(value);
    g_lua.setField(key);
}

void setString(std::string_view key, std::string_view value)
{
    g_lua.pushString(value);
    g_lua.setField(key);
}

template<typename Value>
void setValue(std::string_view key, const Value& value)
{
    luavalue_push(value);
    g_lua.setField(key);
}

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
    setBoolean("audioEnabled", snapshot.audioEnabled);
    setBoolean("debugMode", snapshot.debugMode);
    setInteger("masterVolume", snapshot.masterVolume);
    setNumber("masterActivity", snapshot.masterActivity);
    setInteger("totalSources", snapshot.totalSources);

    setList("channels", snapshot.channels, 6, [](const SoundDebugSnapshot::Channel& channel) {
        setInteger("id", channel.id);
        setString("name", channel.name);
        setNumber("gain", channel.gain);
        setBoolean("enabled", channel.enabled);
        setInteger("activeSources", channel.activeSources);
        setNumber("activity", channel.activity);
    });
    setList("sources", snapshot.sources, 9, [](const SoundDebugSnapshot::Source& source) {
        setString("name", source.name);
        setString("channelName", source.channelName);
        setString("kind", source.kind);
        setInteger("channelId", source.channelId);
        setNumber("gain", source.gain);
        setValue("position", source.position);
        setBoolean("relative", source.relative);
        setBoolean("looping", source.looping);
        setBoolean("streaming", source.streaming);
        setBoolean("combined", source.combined);
    });
    setList("items", snapshot.items, 7, [](const SoundDebugSnapshot::Item& item) {
        setInteger("itemId", item.itemId);
        setInteger("effectId", item.effectId);
        setInteger("audioFileId", item.audioFileId);
        setInteger("itemCount", item.itemCount);
        setNumber("distance", item.distance);
        setValue("position", item.position);
        setString("fileName", item.fileName);
    });
    setList("events", snapshot.events, 11, [](const SoundDebugSnapshot::Event& event) {
        setInteger("soundEffectId", event.soundEffectId);
        setInteger("audioFileId", event.audioFileId);
        setInteger("soundSource", event.soundSource);
        setInteger("channelId", event.channelId);
        setNumber("gain", event.gain);
        setNumber("distance", event.distance);
        setNumber("timestamp", static_cast<double>(event.timestamp));
        setInteger("ageMs", event.ageMs);
        setBoolean("secondary", event.secondary);
        setValue("position", event.position);
        setString("fileName", event.fileName);
    });
    return 1;
}

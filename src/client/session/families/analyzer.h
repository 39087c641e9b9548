#pragma once

// The progression and statistics windows' other messages: the party hunt analyzer, the imbuement
// and impact trackers, the highscores, passive data, the monk's virtues, client events, the supply
// stash flag, and messages read only to be skipped. Also the helpers the task and bestiary
// families share for messages that are read and dropped.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "client/lua/recordfields.h"
#include "client/session/families/messagerow.h"

class InputMessage;
class Item;

namespace family {
// Skips bytes the message must hold; a short message throws.
void skip(InputMessage& msg, int bytes);
}

struct PartyAnalyzerMember
{
    int32_t memberID{ 0 };
    uint8_t highlight{ 0 };
    uint64_t loot{ 0 };
    uint64_t supply{ 0 };
    uint64_t damage{ 0 };
    uint64_t healing{ 0 };
};

struct PartyAnalyzerName
{
    int32_t memberID{ 0 };
    std::string memberName;
};

// The session's two values and flag, the members and their names.
using PartyAnalyzer = std::tuple<uint32_t, uint32_t, uint8_t, std::vector<PartyAnalyzerMember>, std::vector<PartyAnalyzerName>>;

struct ImbuementTrackerSlot
{
    uint8_t id{ 0 };
    std::string name;
    uint16_t iconId{ 0 };
    int32_t duration{ 0 };
    bool state{ false };
};

struct ImbuementTrackerItem
{
    uint8_t slot{ 0 };
    uint8_t totalSlots{ 0 };
    std::shared_ptr<Item> item;
    // Only the occupied slots, keyed by slot index + 1.
    std::map<uint16_t, ImbuementTrackerSlot> slots;
};

// Kind, value, element (kinds 1 and 2), name (kind 2).
using ImpactTracker = std::tuple<uint8_t, uint32_t, uint8_t, std::string>;

// rank, name, title, vocation, world, level, highlight, points.
using HighscoreEntry = std::tuple<uint32_t, std::string, std::string, uint8_t, std::string, uint16_t, uint8_t, uint64_t>;
struct Highscores
{
    std::string textA, textB;
    uint8_t byteC{ 0 }, byteD{ 0 };
    std::vector<std::tuple<uint32_t, std::string>> worlds;
    std::vector<std::tuple<uint8_t, std::string>> categories;
    uint16_t wordE{ 0 }, wordF{ 0 };
    std::vector<HighscoreEntry> entries;
    uint32_t last{ 0 };
    // A first byte other than 0: the message ends there and nothing fires.
    bool empty{ false };
};

// Throw stdext::exception on a short message, before anything is handed on.
PartyAnalyzer readPartyAnalyzer(InputMessage& msg, const ProtocolContext& context);
ImpactTracker readImpactTracker(InputMessage& msg, const ProtocolContext& context);
Highscores readHighscores(InputMessage& msg, const ProtocolContext& context);

template<>
struct RecordFields<PartyAnalyzerMember>
{
    using F = PartyAnalyzerMember;
    static constexpr auto fields = std::tuple{ record::field("memberID", &F::memberID), record::field("highlight", &F::highlight),
        record::field("loot", &F::loot), record::field("supply", &F::supply), record::field("damage", &F::damage),
        record::field("healing", &F::healing) };
};

template<>
struct RecordFields<PartyAnalyzerName>
{
    using F = PartyAnalyzerName;
    static constexpr auto fields = std::tuple{ record::field("memberID", &F::memberID), record::field("memberName", &F::memberName) };
};

template<>
struct RecordFields<ImbuementTrackerSlot>
{
    using F = ImbuementTrackerSlot;
    static constexpr auto fields = std::tuple{ record::field("id", &F::id), record::field("name", &F::name), record::field("iconId", &F::iconId),
        record::field("duration", &F::duration), record::field("state", &F::state) };
};

template<>
struct RecordFields<ImbuementTrackerItem>
{
    using F = ImbuementTrackerItem;
    static constexpr auto fields = std::tuple{ record::field("slot", &F::slot), record::field("totalSlots", &F::totalSlots),
        record::field("item", &F::item), record::field("slots", &F::slots) };
};

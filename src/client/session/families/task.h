#pragma once

// The task board: bounty tasks with their talisman and preferred creatures, weekly tasks and the
// task-hunting shop (one message under a subtype byte), and the soulseal list. The tables are
// maps from key to value, as the scripts take them; the soulseal list joins the server's ids with
// the static data's races.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "client/outfit.h"
#include "client/lua/recordfields.h"

class InputMessage;
class LocalPlayer;
struct ProtocolContext;
struct RaceType;

// Every value of a bounty or weekly table is a number, every value of a shop offer a text.
using TaskRecord = std::map<std::string, uint32_t>;
using TaskTextRecord = std::map<std::string, std::string>;

struct BountyTaskData
{
    TaskRecord general;
    std::vector<TaskRecord> tasks;
    std::vector<TaskRecord> talismans;
    std::vector<TaskRecord> preferredSlots;
};

struct WeeklyTaskData
{
    TaskRecord general;
    std::vector<TaskRecord> kills;
    std::vector<TaskRecord> deliveries;
};

struct SoulsealEntry
{
    std::string name;
    uint16_t raceId{ 0 };
    uint16_t soulsealPoints{ 0 };
    uint8_t category{ 0 };
    bool done{ false };
    Outfit outfit;
};

// The talisman value of a level on upgrade path 0 to 3 (any other path: 0).
uint16_t talismanValue(uint16_t level, uint8_t path);

// Throw stdext::exception on a short message, before anything is handed on. The subtype byte is
// read by the caller.
BountyTaskData readBountyTasks(InputMessage& msg, const ProtocolContext& context);
// nowSeconds: the wall clock, for the days left; playerLevel: 0 without a local player.
WeeklyTaskData readWeeklyTasks(InputMessage& msg, int64_t nowSeconds, uint16_t playerLevel);
std::vector<TaskTextRecord> readTaskHuntingShop(InputMessage& msg, const ProtocolContext& context);
// The race ids the server listed (0 left out), in message order; without the soulseal feature the
// message is skipped and the list is empty.
std::vector<uint16_t> readSoulseals(InputMessage& msg, const ProtocolContext& context);
// The sealable races of the static data first, then the listed ids no such race took.
std::vector<SoulsealEntry> soulsealList(const std::vector<uint16_t>& sealed, const std::vector<RaceType>& races);
// Every race that is not a boss with an id of 1 to 65535, ascending, each once.
std::vector<uint16_t> preferredRaces(const std::vector<RaceType>& races);

template<>
struct RecordFields<SoulsealEntry>
{
    using F = SoulsealEntry;
    static constexpr auto fields = std::tuple{ record::field("name", &F::name), record::field("raceId", &F::raceId),
        record::field("soulsealPoints", &F::soulsealPoints), record::field("category", &F::category), record::field("done", &F::done),
        record::field("outfit", &F::outfit) };
};

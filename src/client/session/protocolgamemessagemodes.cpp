/*
 * Translates message modes to and from the codes of the protocol version in use.
 * buildMessageModesMap picks the column for a version, copies it as the sending table and inverts
 * it into the receiving one; the two translate methods then only look up. Until it has run, or for
 * versions below 740, both tables answer N throughout.
 */
#include <array>

#include "client/session/protocolgame.h"

namespace {
constexpr uint8_t N = Lmc::MessageInvalid; // the mode has no code in the range
constexpr size_t MODE_COUNT = Lmc::MessageLast + 1;
using ModeColumn = std::array<uint8_t, MODE_COUNT>;

// Wire code of each mode (index), one column per protocol version range.
constexpr ModeColumn MODES_1055 = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
    42, 43, 44, N, N, N, N, N, N, N, 20, 10, 48, 49, 50, 51, 52 };
constexpr ModeColumn MODES_1041 = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 49, 40,
    41, N, N, N, N, N, N, N, N, N, N, 10, N, N, N, N, N };
constexpr ModeColumn MODES_861 = { 0, 1, 2, 3, 6, 6, 8, 7, 12, N, 5, 4, 9, 10, 11, 11, 17, 15, 16, 20, 19, N, N, N, N, N, N, N, 18,
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, 14, 13, 22, 21, N, N, N, N, N, N, N, N, N, N };
constexpr ModeColumn MODES_840 = { 0, 1, 2, 3, 6, 6, 8, 7, 15, N, N, 4, 12, 13, 14, 14, 23, 21, 22, 26, 25, N, N, N, N, N, N, N, 24,
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, 20, 19, 18, 27, 9, 10, 11, N, 5, N, N, N, N, N };
constexpr ModeColumn MODES_740 = { 0, 1, 2, 3, 4, 4, N, 5, 12, N, N, N, 9, 10, 11, 11, 20, 18, 19, 23, 22, N, N, N, N, N, N, N, 21,
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, 17, 16, 25, 24, 6, 7, 8, N, N, N, N, N, N, N };

// Modes 0..42 numbered straight through, from `shiftFrom` on one higher.
constexpr ModeColumn sequentialModes(uint8_t shiftFrom)
{
    ModeColumn column{};
    column.fill(N);
    for (uint8_t mode = 0; mode <= 42; ++mode)
        column[mode] = mode < shiftFrom ? mode : mode + 1;
    return column;
}
constexpr ModeColumn MODES_1036 = sequentialModes(11);
constexpr ModeColumn MODES_900 = sequentialModes(43);

// Set once per protocol version change, on the logic thread; never while online.
std::array<uint8_t, MODE_COUNT> s_toServer = [] {
    ModeColumn column{};
    column.fill(N);
    return column;
}();
std::array<uint8_t, 256> s_fromServer = [] {
    std::array<uint8_t, 256> table{};
    table.fill(N);
    return table;
}();

// Tests run from newest to oldest, so the first match is the right range: 1040 takes the 1036
// column.
const ModeColumn* columnFor(int version)
{
    if (version >= 1055)
        return &MODES_1055;
    if (version >= 1041)
        return &MODES_1041;
    if (version >= 1036)
        return &MODES_1036;
    if (version >= 900)
        return &MODES_900;
    if (version >= 861)
        return &MODES_861;
    if (version >= 840)
        return &MODES_840;
    if (version >= 740)
        return &MODES_740;
    return nullptr;
}
}

void ProtocolGame::buildMessageModesMap(int version)
{
    // Cleared first, so that no code of the former version survives, even when the new one has no
    // column.
    s_toServer.fill(N);
    s_fromServer.fill(N);
    const ModeColumn* column = columnFor(version);
    if (!column)
        return;
    s_toServer = *column;
    // The lower mode wins a shared code (4 over 5), except that 14 and 15 read as 15.
    for (size_t mode = MODE_COUNT; mode-- > 0;) {
        const uint8_t code = s_toServer[mode];
        if (code != N)
            s_fromServer[code] = static_cast<uint8_t>(mode);
    }
    // In the 861 column both modes have code 11, which the loop gave to 14; this turns it into 15.
    // The test against N keeps modes without a code out of the table.
    if (s_toServer[14] != N && s_toServer[14] == s_toServer[15])
        s_fromServer[s_toServer[15]] = 15;
}

Lmc::MessageMode ProtocolGame::translateMessageModeFromServer(uint8_t code)
{
    // The table has 256 entries, so every byte is a valid index; unknown codes give
    // MessageInvalid.
    return static_cast<Lmc::MessageMode>(s_fromServer[code]);
}

uint8_t ProtocolGame::translateMessageModeToServer(Lmc::MessageMode mode)
{
    // Keeps the index inside the table, which ends at MessageLast.
    if (mode > Lmc::MessageLast)
        return N;
    return s_toServer[mode];
}

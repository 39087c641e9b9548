#pragma once

// Effects, missiles, animated texts, the world light and the map shader. Each message is read
// whole before anything is placed, so a short message places nothing; ids the thing set lacks are
// logged and skipped.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "client/declarations.h"
#include "framework/core/position.h"

class InputMessage;
struct ProtocolContext;

struct EffectEntry
{
    // Wider than the wire: the oldest versions count from 0 and are shifted by one.
    uint32_t id{ 0 };
    uint8_t opacityClass{ 0 };
};

// A missile between the message's position and the square at (dx, dy) from it.
struct MissileEntry
{
    uint16_t id{ 0 };
    int8_t dx{ 0 };
    int8_t dy{ 0 };
    uint8_t opacityClass{ 0 };
    // Out: it flies from the position; else towards it.
    bool outward{ true };
};

// A positional sound: the first or the second playback variant.
struct SoundEntry
{
    uint8_t source{ 0 };
    uint16_t soundId{ 0 };
    bool secondary{ false };
};

using MagicEffectEntry = std::variant<EffectEntry, MissileEntry, SoundEntry>;

// One effect (older servers) or a list of effects, missiles and sounds at a position.
struct MagicEffects
{
    Position position;
    std::vector<MagicEffectEntry> entries;
};

struct RemoveMagicEffect
{
    Position position;
    uint16_t id{ 0 };
};

struct AnimatedTextRecord
{
    Position position;
    uint8_t color{ 0 };
    std::string text;
};

struct DistanceMissile
{
    Position from;
    Position to;
    uint16_t id{ 0 };
};

struct MapShader
{
    std::string name;
};

MagicEffects readMagicEffects(InputMessage& msg, const ProtocolContext& context);
RemoveMagicEffect readRemoveMagicEffect(InputMessage& msg, const ProtocolContext& context);
AnimatedTextRecord readAnimatedText(InputMessage& msg, const ProtocolContext& context);
DistanceMissile readDistanceMissile(InputMessage& msg, const ProtocolContext& context);
Light readWorldLight(InputMessage& msg, const ProtocolContext& context);
MapShader readMapShader(InputMessage& msg, const ProtocolContext& context);

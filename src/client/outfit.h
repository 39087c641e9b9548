/*
 * Keeps a look as plain values, with four index bytes as the source and four colours as a cache of
 * them. Code that changes head, body, legs or feet has to call refreshColors before it reads the
 * colours.
 */
#pragma once

#include <cstdint>
#include <string>

#include "client/declarations.h"
#include "client/outfitpalette.h"
#include "framework/core/color.h"

// The look of a creature: a creature type with colours, addons and mount, or an item or effect.
struct Outfit
{
    ThingCategory category{ ThingInvalidCategory };
    bool temporary{ false };
    uint16_t id{ 0 };
    uint16_t auxId{ 0 };
    uint16_t mount{ 0 };
    uint16_t familiar{ 0 };
    uint16_t wings{ 0 };
    uint16_t aura{ 0 };
    uint16_t effect{ 0 };
    std::string shader;
    uint8_t head{ 0 }, body{ 0 }, legs{ 0 }, feet{ 0 };
    uint8_t addons{ 0 };
    // White is also palette colour 0, so a default outfit agrees with its zero index bytes without
    // a refresh.
    Color headColor{ Color::white }, bodyColor{ Color::white }, legsColor{ Color::white }, feetColor{ Color::white };

    // The cached colours follow the index bytes.
    void refreshColors()
    {
        const std::array<Color, 256>& colors = outfitByteColors();
        headColor = colors[head];
        bodyColor = colors[body];
        legsColor = colors[legs];
        feetColor = colors[feet];
    }

    // The cached colours and the temporary flag take no part, so outfits that differ only there
    // are equal.
    bool operator==(const Outfit& other) const
    {
        return category == other.category && id == other.id && auxId == other.auxId && mount == other.mount
            && familiar == other.familiar && wings == other.wings && aura == other.aura && effect == other.effect
            && head == other.head && body == other.body && legs == other.legs && feet == other.feet
            && addons == other.addons && shader == other.shader;
    }
};

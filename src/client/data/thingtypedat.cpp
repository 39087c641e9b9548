/*
 * Reads one thing entry from a binary dat stream whose layout depends on the client version and
 * the enabled features. Attribute bytes are first translated to one common numbering, and each
 * translated code decides which payload follows. The frame groups come next and their sprite ids
 * are gathered into one list. That list is then padded or resized until its length agrees with the
 * final size, layers, patterns and phases. The stream has no way to resynchronise, so each field
 * must be consumed in order and at its exact width, even when its value is not kept.
 */
#include <algorithm>

#include "client/data/spriteanimator.h"
#include "client/data/thingtype.h"
#include "client/protocolsettings.h"
#include "framework/core/exception.h"
#include "framework/resources/filestream.h"

namespace {

// The attribute codes were renumbered several times; this gives the code of the newest layout.
uint8_t remapAttr(uint8_t code, uint16_t version)
{
    // The special codes must be tested before the shift. The others above 16 move down by one to
    // close the gap left by 16: 17 becomes 16 and 36 becomes 35.
    if (version >= 1000) {
        if (code == 16)
            return ThingAttrOpacity;
        if (code == 254)
            return ThingAttrUsable;
        if (code == 35)
            return ThingAttrDefaultAction;
        return code > 16 ? code - 1 : code;
    }
    if (version >= 860)
        return code;
    // Here the extra code is 8, so 9 becomes 8 and so on upwards, while 0 to 7 stay.
    if (version >= 780) {
        if (code == 8)
            return ThingAttrChargeable;
        return code > 8 ? code - 1 : code;
    }
    if (version >= 755)
        return code == 23 ? uint8_t{ ThingAttrFloorChange } : code;
    if (version >= 740) {
        switch (code) {
        // These two go against the general rule of adding one: 5 becomes 7 and 6 stays 6, so the
        // pair is swapped.
        case 5:
            return 7;
        case 6:
            return 6;
        case 16:
            return ThingAttrLight;
        case 17:
            return ThingAttrFloorChange;
        case 18:
            return ThingAttrFullGround;
        case 19:
            return ThingAttrElevation;
        case 20:
            return ThingAttrDisplacement;
        case 22:
            return ThingAttrMinimapColor;
        case 23:
            return ThingAttrRotateable;
        case 24:
            return ThingAttrLyingCorpse;
        case 25:
            return ThingAttrHangable;
        case 26:
            return ThingAttrHookSouth;
        case 27:
            return ThingAttrHookEast;
        case 28:
            return ThingAttrAnimateAlways;
        default:
            // Codes 1 to 15 without a case move up by one, such as 1 to 2 and 15 to 16; 0, 21 and
            // those above 28 stay.
            return code >= 1 && code <= 15 ? code + 1 : code;
        }
    }
    return code;
}

// Width and height count sprites per block; firstSprite is an offset into the joined list, which
// stays valid while that list grows.
struct FrameGroup
{
    int width{ 0 };
    int height{ 0 };
    size_t firstSprite{ 0 };
    size_t spriteCount{ 0 };
};

// Every group becomes as large as the largest: a smaller group's block of sprites (one per layer,
// pattern and phase) keeps each sprite at its column and row, and the places beyond hold 0.
std::vector<uint32_t> padFrameGroups(const std::vector<uint32_t>& sprites, const std::vector<FrameGroup>& groups, int maxWidth, int maxHeight)
{
    const size_t blockSize = static_cast<size_t>(maxWidth) * maxHeight;
    size_t paddedSize = 0;
    for (const FrameGroup& g : groups) {
        const size_t groupBlock = static_cast<size_t>(g.width) * g.height;
        // A group of 12 sprites sized 1 by 1 padded to 2 by 2 needs 12 / 1 * 4 = 48 places. An
        // empty block adds nothing and must not reach the division.
        paddedSize += groupBlock == 0 ? 0 : g.spriteCount / groupBlock * blockSize;
    }
    ThingType::checkSpriteCount(paddedSize);

    std::vector<uint32_t> padded;
    padded.reserve(paddedSize);
    for (const FrameGroup& g : groups) {
        const auto first = sprites.begin() + static_cast<ptrdiff_t>(g.firstSprite);
        if (g.width == maxWidth && g.height == maxHeight) {
            padded.insert(padded.end(), first, first + static_cast<ptrdiff_t>(g.spriteCount));
            continue;
        }
        const size_t groupBlock = static_cast<size_t>(g.width) * g.height;
        if (groupBlock == 0)
            continue;
        for (size_t block = 0; block < g.spriteCount / groupBlock; ++block) {
            for (int h = 0; h < maxHeight; ++h) {
                for (int w = 0; w < maxWidth; ++w) {
                    const bool inside = w < g.width && h < g.height;
                    // Source rows are g.width long, padded rows maxWidth. A 1 by 2 block padded to
                    // 2 by 2 therefore comes out as s0, 0, s1, 0.
                    padded.push_back(inside ? sprites[g.firstSprite + block * groupBlock + w + static_cast<size_t>(g.width) * h] : 0);
                }
            }
        }
    }
    return padded;
}

}

// Sprites are appended to m_spritesIndex and flags are added to m_flags, so the object is expected
// to be unfilled. Throws on an attribute list without an end marker.
void ThingType::readDatEntry(uint16_t id, ThingCategory category, const std::shared_ptr<FileStream>& fin)
{
    m_null = false;
    m_id = id;
    m_category = category;

    const uint16_t version = g_protocolSettings.clientVersion();

    int count = 0;
    int lastAttr = 0;
    bool ended = false;
    // The bound stops the loop when the end marker does not turn up, and the test after it then
    // reports the entry as corrupt.
    for (count = 0; count < ThingLastAttr; ++count) {
        const uint8_t raw = fin->getU8();
        // The marker is compared before remapping, because remapAttr could turn its byte into
        // another code.
        if (raw == ThingLastAttr) {
            ended = true;
            break;
        }
        const uint8_t attr = remapAttr(raw, version);
        lastAttr = attr;
        m_flags |= flagOfAttr(attr);

        switch (attr) {
        case ThingAttrGround:
            m_groundSpeed = fin->getU16();
            break;
        case ThingAttrWritable:
        case ThingAttrWritableOnce:
            m_maxTextLength = fin->getU16();
            break;
        case ThingAttrLight:
            m_light.intensity = static_cast<uint8_t>(fin->getU16());
            m_light.color = static_cast<uint8_t>(fin->getU16());
            break;
        case ThingAttrDisplacement:
            // Versions before 755 store no offset with this attribute, so nothing may be read and
            // a fixed 8 by 8 applies.
            if (version >= 755) {
                const uint16_t x = fin->getU16();
                const uint16_t y = fin->getU16();
                // The same two bytes read differently: 65528 means -8 with the feature and 65528
                // without it.
                if (g_protocolSettings.has(GameFeature::SignedDisplacement))
                    m_displacement = Point(static_cast<int16_t>(x), static_cast<int16_t>(y));
                else
                    m_displacement = Point(x, y);
            } else {
                m_displacement = Point(8, 8);
            }
            break;
        case ThingAttrElevation:
            m_elevation = static_cast<uint8_t>(fin->getU16());
            break;
        case ThingAttrMinimapColor:
            m_minimapColor = static_cast<uint8_t>(fin->getU16());
            break;
        case ThingAttrLensHelp:
            m_lensHelp = static_cast<uint8_t>(fin->getU16());
            break;
        case ThingAttrCloth:
            m_clothSlot = static_cast<uint8_t>(fin->getU16());
            break;
        case ThingAttrMarket:
            m_market.category = static_cast<uint8_t>(fin->getU16());
            m_market.tradeAs = fin->getU16();
            m_market.showAs = fin->getU16();
            m_market.name = fin->getString();
            m_market.restrictVocation = fin->getU16();
            m_market.requiredLevel = fin->getU16();
            break;
        case ThingAttrDefaultAction:
            m_defaultAction = static_cast<uint8_t>(fin->getU16());
            break;
        // The remaining attributes carry no payload; setting their flag above is all they need.
        default:
            break;
        }
    }
    if (!ended)
        throw stdext::exception("corrupt data (id: {}, category: {}, count: {}, lastAttr: {})", m_id, static_cast<int>(m_category), count, lastAttr);

    bool hasGroupTypes = false;
    int groupCount = 1;
    // Other entries have neither a group count nor group type bytes: they are read as a single
    // group of type 0, whose animator becomes the idle one.
    if (category == ThingCategoryCreature && g_protocolSettings.has(GameFeature::CreatureFrameGroups)) {
        hasGroupTypes = true;
        groupCount = fin->getU8();
    }

    const bool bigSpriteIds = g_protocolSettings.has(GameFeature::SpritesU32);
    std::vector<FrameGroup> groups;
    groups.reserve(groupCount);
    int totalPhases = 0;
    for (int i = 0; i < groupCount; ++i) {
        const uint8_t groupType = hasGroupTypes ? fin->getU8() : 0;

        FrameGroup group;
        group.width = fin->getU8();
        group.height = fin->getU8();
        m_size = Size(group.width, group.height);
        // This byte is present just for sizes above 1 by 1; the largest value over all groups is
        // kept.
        if (group.width > 1 || group.height > 1)
            m_realSize = std::max<uint8_t>(m_realSize, fin->getU8());
        m_layers = fin->getU8();
        m_numPatternX = fin->getU8();
        m_numPatternY = fin->getU8();
        m_numPatternZ = version >= 755 ? fin->getU8() : 1;
        const int phases = fin->getU8();
        totalPhases += phases;
        checkPhaseCount(totalPhases);
        m_animationPhases = static_cast<uint8_t>(totalPhases);

        if (phases > 1 && g_protocolSettings.has(GameFeature::AnimationBlock)) {
            auto animator = std::make_unique<SpriteAnimator>();
            // The block is read whatever the group type, since skipping it would misplace all
            // later reads.
            animator->read(phases, fin);
            if (groupType == 1)
                m_movingAnimator = std::move(animator);
            else if (groupType == 0)
                m_idleAnimator = std::move(animator);
        }

        group.firstSprite = m_spritesIndex.size();
        // The leading size_t cast makes the whole product be computed in that type.
        group.spriteCount = static_cast<size_t>(group.width) * group.height * m_layers * m_numPatternX * m_numPatternY * m_numPatternZ * phases;
        checkSpriteCount(m_spritesIndex.size() + group.spriteCount);
        m_spritesIndex.reserve(m_spritesIndex.size() + group.spriteCount);
        for (size_t s = 0; s < group.spriteCount; ++s)
            m_spritesIndex.push_back(bigSpriteIds ? fin->getU32() : fin->getU16());
        groups.push_back(group);
    }

    // Reads the members at the time of each call, so the result changes once m_size is widened
    // below.
    const auto expectedSprites = [this] {
        return static_cast<size_t>(m_layers) * m_numPatternZ * m_numPatternY * m_numPatternX * m_animationPhases * std::max(m_size.height(), 0) * std::max(m_size.width(), 0);
    };

    const bool sizesDiffer = std::any_of(groups.begin(), groups.end(), [&](const FrameGroup& g) {
        return g.width != groups.front().width || g.height != groups.front().height;
    });
    if (groups.size() >= 2 && sizesDiffer) {
        int maxWidth = 0;
        int maxHeight = 0;
        for (const FrameGroup& g : groups) {
            maxWidth = std::max(maxWidth, g.width);
            maxHeight = std::max(maxHeight, g.height);
        }
        // The common size is set before the comparison. Groups of 1 by 1 with 1 phase and 2 by 2
        // with 2 phases, one layer and pattern each, hold 1 + 8 = 9 sprites where 4 * 3 = 12 are
        // expected, so padding follows.
        m_size = Size(maxWidth, maxHeight);
        if (expectedSprites() != m_spritesIndex.size())
            m_spritesIndex = padFrameGroups(m_spritesIndex, groups, maxWidth, maxHeight);
    }

    // Groups of one size whose layers or patterns differ leave a list that the drawing code,
    // which indexes with the last group's layout, could read past: the list is made to match
    // that layout (missing places are empty sprites, places no index reaches are dropped).
    const size_t expected = expectedSprites();
    checkSpriteCount(expected);
    m_spritesIndex.resize(expected, 0);

    // One entry per phase, counted over all groups.
    m_textures.resize(m_animationPhases);
}

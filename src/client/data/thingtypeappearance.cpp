/*
 * Fills a thing type and its sprite animators from protobuf appearance messages. Name and
 * description are taken first, then the flags, then the frame groups, whose sprite ids are joined
 * into one flat list with the layer running fastest and the phase slowest. When the groups'
 * patterns or layers differ, the joined list is rebuilt so that one layout describes it from end
 * to end. A group with several phases also yields an animator, which copies its timing from the
 * message and is then started. Members are written as the message is walked, so an exception
 * leaves the object partly filled.
 */
#include <algorithm>

#include "appearances.pb.h"
#include "client/data/gameconfig.h"
#include "client/data/spriteanimator.h"
#include "client/data/spriteappearances.h"
#include "client/data/thingtype.h"
#include "client/protocolsettings.h"
#include "framework/core/exception.h"

namespace pb = lumecast::protobuf::appearances;

namespace {

// Where one frame group's sprites sit in the list, and the layout they were read with.
struct GroupLayout
{
    size_t first{ 0 };
    int patternX{ 0 }, patternY{ 0 }, patternZ{ 0 }, layers{ 0 }, phases{ 0 };

    // Phases are not compared: they are the slowest index, so groups that differ just in phase
    // count can follow one another in the list without rearranging.
    bool sameShape(const GroupLayout& other) const
    {
        return patternX == other.patternX && patternY == other.patternY && patternZ == other.patternZ
            && layers == other.layers;
    }
};

// The market item category the appearances give each weapon kind.
uint32_t weaponCategory(pb::WEAPON_TYPE type)
{
    switch (type) {
    case pb::WEAPON_TYPE_SWORD:
        return pb::ITEM_CATEGORY_SWORDS;
    case pb::WEAPON_TYPE_AXE:
        return pb::ITEM_CATEGORY_AXES;
    case pb::WEAPON_TYPE_CLUB:
        return pb::ITEM_CATEGORY_CLUBS;
    case pb::WEAPON_TYPE_FIST:
        return pb::ITEM_CATEGORY_FIST_WEAPONS;
    case pb::WEAPON_TYPE_BOW:
    case pb::WEAPON_TYPE_CROSSBOW:
    case pb::WEAPON_TYPE_THROW:
        return pb::ITEM_CATEGORY_DISTANCE_WEAPONS;
    case pb::WEAPON_TYPE_WAND_ROD:
        return pb::ITEM_CATEGORY_WANDS_RODS;
    // A kind without a case of its own gets category 0, which applyAppearanceFlags stores as it
    // is.
    default:
        return 0;
    }
}

} // namespace

// Sprite ids, NPC offers and vocations are appended and nothing is cleared first, so the method
// expects an object that has not been filled before. Each group overwrites the pattern and layer
// members: after the loop they hold the last group's layout, which fits the whole list when all
// groups share a shape.
void ThingType::readAppearance(const pb::Appearance& appearance, ThingCategory category)
{
    m_null = false;
    m_id = static_cast<uint16_t>(appearance.id());
    m_category = category;
    // The name has to be in place before the flags are applied, because the market flag may copy
    // m_name.
    m_name = appearance.name();
    m_description = appearance.description();
    applyAppearanceFlags(appearance.flags());

    int animationPhases = 0;
    std::vector<GroupLayout> groups;
    groups.reserve(appearance.frame_group_size());

    for (const pb::FrameGroup& group : appearance.frame_group()) {
        const pb::SpriteInfo& info = group.sprite_info();
        m_numPatternX = static_cast<uint8_t>(info.pattern_width());
        m_numPatternY = static_cast<uint8_t>(info.pattern_height());
        m_numPatternZ = static_cast<uint8_t>(info.pattern_depth());
        m_layers = static_cast<uint8_t>(info.layers());
        m_opaque = info.is_opaque() ? 1 : 0;

        const pb::SpriteAnimation& animation = info.animation();
        // A group without an animation still has one frame, so 0 listed phases count as 1 here and
        // in the sprite count.
        const int groupPhases = std::max(animation.sprite_phase_size(), 1);
        animationPhases += groupPhases;
        // The running sum is checked rather than the single group, because m_animationPhases holds
        // the phases of all groups in eight bits.
        checkPhaseCount(animationPhases);

        // The sheet of the first sprite stands for the whole group. If the id is 0 or no sheet is
        // found, m_size keeps its value, so the last group with a known sheet decides it.
        if (info.sprite_id_size() > 0 && info.sprite_id(0) != 0) {
            if (const auto sheet = g_spriteAppearances.getSheetBySpriteId(static_cast<int>(info.sprite_id(0)))) {
                const Size pixels = sheet->getSpriteSize();
                // The lower bound of 1 keeps the divisions below defined if the configured size is
                // 0.
                const int spriteSize = std::max<int>(g_gameConfig.getSpriteSize(), 1);
                // The size is counted in configured sprite sizes, rounded down: a sprite of 64 by
                // 32 pixels with a configured size of 32 gives 2 by 1.
                m_size = Size(pixels.width() / spriteSize, pixels.height() / spriteSize);
            }
        }

        if (animation.sprite_phase_size() > 1) {
            auto animator = std::make_unique<SpriteAnimator>();
            animator->readAnimation(animation);
            switch (group.fixed_frame_group()) {
            case pb::FIXED_FRAME_GROUP_OUTFIT_MOVING:
                m_movingAnimator = std::move(animator);
                break;
            case pb::FIXED_FRAME_GROUP_OUTFIT_IDLE:
            case pb::FIXED_FRAME_GROUP_OBJECT_INITIAL:
                m_idleAnimator = std::move(animator);
                break;
            // The animator of another group kind is dropped here, though the group's phases and
            // sprites still count.
            default:
                break;
            }
        }

        // Built before the insertion below, while the list's size still equals the offset of this
        // group's first sprite.
        const GroupLayout layout{ m_spritesIndex.size(), m_numPatternX, m_numPatternY, m_numPatternZ, m_layers, groupPhases };
        // Each factor is at most 255 (phases at most 255 in total), so the product fits.
        const size_t count = size_t{ m_numPatternX } * m_numPatternY * m_numPatternZ * m_layers * groupPhases;
        checkSpriteCount(m_spritesIndex.size() + count);
        // A list shorter than its layout would leave frames without a sprite: refuse it.
        if (static_cast<size_t>(info.sprite_id_size()) < count)
            throw stdext::exception("appearance {} lists {} sprite ids where its frame group needs {}", appearance.id(),
                info.sprite_id_size(), count);
        // Ids beyond count are ignored, so each group takes up exactly the length that the index
        // arithmetic further down assumes.
        m_spritesIndex.insert(m_spritesIndex.end(), info.sprite_id().begin(), info.sprite_id().begin() + count);
        groups.push_back(layout);
    }
    // Phases are numbered through all groups: a group of 1 followed by a group of 8 gives 9, and
    // the second group starts at phase 1.
    m_animationPhases = static_cast<uint8_t>(animationPhases);

    // With no groups the lambda is not called, so front() is not reached on an empty vector.
    const bool differing = std::any_of(groups.begin(), groups.end(),
        [&](const GroupLayout& group) { return !group.sameShape(groups.front()); });
    if (groups.size() >= 2 && differing) {
        // Every group is spread to the largest pattern of all, repeating its own last pattern
        // and layer, so that one sprite index rule serves every frame.
        int maxX = 0, maxY = 0, maxZ = 0, maxLayers = 0;
        size_t total = 0;
        for (const auto& group : groups) {
            maxX = std::max(maxX, group.patternX);
            maxY = std::max(maxY, group.patternY);
            maxZ = std::max(maxZ, group.patternZ);
            maxLayers = std::max(maxLayers, group.layers);
        }
        // For example, with 4 columns each and Y and Z of 1, a group of 1 layer and 1 phase beside
        // one of 2 layers and 8 phases gives 4 * 2 * 1 + 4 * 2 * 8 = 72 entries, up from 68.
        for (const auto& group : groups)
            total += static_cast<size_t>(maxX) * maxY * maxZ * maxLayers * group.phases;
        checkSpriteCount(total);

        // The result goes to a second vector because the group offsets refer to the old list,
        // which is still being read.
        std::vector<uint32_t> sprites;
        sprites.reserve(total);
        for (const auto& group : groups) {
            // A group with an empty dimension has no sprite to repeat: its frames stay empty.
            const bool empty = group.patternX == 0 || group.patternY == 0 || group.patternZ == 0 || group.layers == 0;
            // The nesting must mirror the index formula, with the phase outermost and the layer
            // innermost. Each group runs through its own phases alone, so p needs no clamping.
            for (int p = 0; p < group.phases; ++p)
                for (int z = 0; z < maxZ; ++z)
                    for (int y = 0; y < maxY; ++y)
                        for (int x = 0; x < maxX; ++x)
                            for (int l = 0; l < maxLayers; ++l) {
                                if (empty) {
                                    sprites.push_back(0);
                                    continue;
                                }
                                // The clamps do the repeating. In a group of 4 columns, 1 layer,
                                // and Y and Z of 1, asking for layer 1, column 2, phase 1 gives
                                // first + 0 + 1 * (2 + 4 * 1) = first + 6, the same sprite as
                                // layer 0.
                                const size_t index = group.first + std::min(l, group.layers - 1)
                                    + group.layers
                                        * (std::min(x, group.patternX - 1)
                                            + group.patternX
                                                * (std::min(y, group.patternY - 1)
                                                    + group.patternY * (std::min(z, group.patternZ - 1) + group.patternZ * p)));
                                sprites.push_back(m_spritesIndex[index]);
                            }
        }
        // List and layout members have to change together, or the members would still describe the
        // last group's own shape.
        m_spritesIndex = std::move(sprites);
        m_numPatternX = static_cast<uint8_t>(maxX);
        m_numPatternY = static_cast<uint8_t>(maxY);
        m_numPatternZ = static_cast<uint8_t>(maxZ);
        m_layers = static_cast<uint8_t>(maxLayers);
    }

    m_textures.resize(m_animationPhases);
}

// Members whose field is absent from the message keep their earlier value. Most numbers are
// narrowed to the width of their member by the casts.
void ThingType::applyAppearanceFlags(const pb::AppearanceFlags& flags)
{
    // A bool flag counts when it is present and true, except bottom and top, which count when
    // present at all.
    const auto setIf = [this](bool present, bool value, ThingFlag flag) {
        if (present && value)
            setFlag(flag);
    };

    if (flags.has_bank()) {
        m_groundSpeed = static_cast<uint16_t>(flags.bank().waypoints());
        setFlag(ThingFlagGround);
    }
    setIf(flags.has_clip(), flags.clip(), ThingFlagGroundBorder);
    setIf(flags.has_bottom(), true, ThingFlagOnBottom);
    setIf(flags.has_top(), true, ThingFlagOnTop);
    setIf(flags.has_container(), flags.container(), ThingFlagContainer);
    setIf(flags.has_cumulative(), flags.cumulative(), ThingFlagStackable);
    setIf(flags.has_multiuse(), flags.multiuse(), ThingFlagMultiUse);
    setIf(flags.has_forceuse(), flags.forceuse(), ThingFlagForceUse);
    setIf(flags.has_usable(), flags.usable(), ThingFlagUsable);
    if (flags.has_write()) {
        setFlag(ThingFlagWritable);
        m_maxTextLength = static_cast<uint16_t>(flags.write().max_text_length());
    }
    // Read after the plain write flag, so its text length wins when a message carries both.
    if (flags.has_write_once()) {
        setFlag(ThingFlagWritableOnce);
        m_maxTextLength = static_cast<uint16_t>(flags.write_once().max_text_length_once());
    }
    setIf(flags.has_liquidpool(), flags.liquidpool(), ThingFlagSplash);
    setIf(flags.has_unpass(), flags.unpass(), ThingFlagNotWalkable);
    setIf(flags.has_unmove(), flags.unmove(), ThingFlagNotMoveable);
    setIf(flags.has_unsight(), flags.unsight(), ThingFlagBlockProjectile);
    setIf(flags.has_avoid(), flags.avoid(), ThingFlagNotPathable);
    setIf(flags.has_take(), flags.take(), ThingFlagPickupable);
    setIf(flags.has_liquidcontainer(), flags.liquidcontainer(), ThingFlagFluidContainer);
    setIf(flags.has_hang(), flags.hang(), ThingFlagHangable);
    if (flags.has_hook()) {
        // The value picks the flag, not the field it came from: a south field holding the east
        // type sets ThingFlagHookEast. Other types set nothing.
        const auto hook = [this](pb::HOOK_TYPE type) {
            if (type == pb::HOOK_TYPE_SOUTH)
                setFlag(ThingFlagHookSouth);
            else if (type == pb::HOOK_TYPE_EAST)
                setFlag(ThingFlagHookEast);
        };
        if (flags.hook().has_south())
            hook(flags.hook().south());
        if (flags.hook().has_east())
            hook(flags.hook().east());
    }
    if (flags.has_light()) {
        setFlag(ThingFlagLight);
        m_light.intensity = static_cast<uint8_t>(flags.light().brightness());
        m_light.color = static_cast<uint8_t>(flags.light().color());
    }
    setIf(flags.has_rotate(), flags.rotate(), ThingFlagRotateable);
    setIf(flags.has_dont_hide(), flags.dont_hide(), ThingFlagDontHide);
    setIf(flags.has_translucent(), flags.translucent(), ThingFlagTranslucent);
    if (flags.has_shift()) {
        m_displacement = Point(static_cast<int>(flags.shift().x()), static_cast<int>(flags.shift().y()));
        setFlag(ThingFlagDisplacement);
    }
    if (flags.has_height()) {
        m_elevation = static_cast<uint8_t>(flags.height().elevation());
        setFlag(ThingFlagElevation);
    }
    setIf(flags.has_lying_object(), flags.lying_object(), ThingFlagLyingCorpse);
    setIf(flags.has_animate_always(), flags.animate_always(), ThingFlagAnimateAlways);
    if (flags.has_automap()) {
        m_minimapColor = static_cast<uint8_t>(flags.automap().color());
        setFlag(ThingFlagMinimapColor);
    }
    if (flags.has_lenshelp()) {
        m_lensHelp = static_cast<uint8_t>(flags.lenshelp().id());
        setFlag(ThingFlagLensHelp);
    }
    setIf(flags.has_fullbank(), flags.fullbank(), ThingFlagFullGround);
    // The flag stands for ignore_look being true, not for a thing that can be looked at.
    setIf(flags.has_ignore_look(), flags.ignore_look(), ThingFlagLook);
    if (flags.has_clothes()) {
        m_clothSlot = static_cast<uint8_t>(flags.clothes().slot());
        setFlag(ThingFlagCloth);
    }
    if (flags.has_market()) {
        const pb::AppearanceFlagMarket& market = flags.market();
        m_market.category = static_cast<uint8_t>(market.category());
        m_market.tradeAs = static_cast<uint16_t>(market.trade_as_object_id());
        m_market.showAs = static_cast<uint16_t>(market.show_as_object_id());
        // Without LegacyAssets the market name is the thing's own name. With it, the message's
        // market name is used, but just to fill a name that is still empty.
        if (!g_protocolSettings.has(GameFeature::LegacyAssets))
            m_market.name = m_name;
        else if (m_market.name.empty() && !market.name().empty())
            m_market.name = market.name();
        for (const int profession : market.restrict_to_profession()) {
            // Professions 1 to 16 map to bits 0 to 15, so profession 3 adds 1 << 2 = 4. The range
            // test keeps the shift valid and the bit inside the 16-bit mask; other values are
            // skipped.
            if (profession >= 1 && profession <= 16)
                m_market.restrictVocation |= static_cast<uint16_t>(1u << (profession - 1));
        }
        m_market.requiredLevel = static_cast<uint16_t>(market.minimum_level());
        setFlag(ThingFlagMarket);
    }
    setIf(flags.has_wrap(), flags.wrap(), ThingFlagWrapable);
    setIf(flags.has_unwrap(), flags.unwrap(), ThingFlagUnwrapable);
    setIf(flags.has_topeffect(), flags.topeffect(), ThingFlagTopEffect);
    if (flags.has_default_action())
        m_defaultAction = static_cast<uint8_t>(flags.default_action().action());
    for (const pb::AppearanceFlagNPC& npc : flags.npcsaledata()) {
        m_npcData.push_back({ npc.name(), npc.location(), npc.sale_price(), npc.buy_price(), npc.currency_object_type_id(),
            npc.currency_quest_flag_display_name() });
    }
    // The flag tells that there is at least one offer, so an empty list leaves it alone.
    if (flags.npcsaledata_size() > 0)
        setFlag(ThingFlagNpcSaleData);
    if (flags.has_cyclopediaitem())
        m_cyclopediaType = flags.cyclopediaitem().cyclopedia_type();
    setIf(flags.has_ammo(), flags.ammo(), ThingFlagAmmo);
    setIf(flags.has_show_off_socket(), flags.show_off_socket(), ThingFlagPodium);
    if (flags.has_upgradeclassification())
        m_classification = static_cast<uint16_t>(flags.upgradeclassification().upgrade_classification());
    setIf(flags.has_wearout(), flags.wearout(), ThingFlagWearOut);
    setIf(flags.has_clockexpire(), flags.clockexpire(), ThingFlagClockExpire);
    setIf(flags.has_expire(), flags.expire(), ThingFlagExpire);
    setIf(flags.has_expirestop(), flags.expirestop(), ThingFlagExpireStop);
    setIf(flags.has_deco_kit(), flags.deco_kit(), ThingFlagDecoKit);
    // The feature must be on as well; otherwise neither the id nor the flag is touched, even if
    // the message has them.
    if (flags.has_proficiency() && g_protocolSettings.has(GameFeature::Proficiency)) {
        m_proficiencyId = flags.proficiency().proficiency_id();
        setFlag(ThingFlagProficiency);
    }
    if (flags.has_skillwheel_gem()) {
        m_gemQualityId = flags.skillwheel_gem().gem_quality_id();
        m_gemVocationId = flags.skillwheel_gem().vocation_id();
        setFlag(ThingFlagSkillWheelGem);
    }
    setIf(flags.has_dual_wielding(), flags.dual_wielding(), ThingFlagDualWield);
    if (flags.has_imbueable()) {
        m_imbueSlots = flags.imbueable().slot_count();
        setFlag(ThingFlagImbueable);
    }
    // Unlike the market's bit mask, these are kept as a list of plain values; a negative one
    // wraps, so -1 is stored as 4294967295.
    for (const int vocation : flags.restrict_to_vocation())
        m_restrictVocation.push_back(static_cast<uint32_t>(vocation));
    if (flags.has_minimum_level())
        m_minimumLevel = flags.minimum_level();
    if (flags.has_weapon_type())
        m_weaponType = weaponCategory(flags.weapon_type());
}

// Replaces the timing wholesale, so reading again does not mix old and new phases. readAppearance
// calls it for groups of at least two phases.
void SpriteAnimator::readAnimation(const pb::SpriteAnimation& animation)
{
    m_phaseCount = static_cast<uint16_t>(animation.sprite_phase_size());
    m_async = !animation.synchronized();
    m_loopCount = static_cast<int8_t>(animation.loop_count());
    m_startPhase = static_cast<int8_t>(animation.default_start_phase());
    // A message without a loop type is treated as looping endlessly.
    m_loopType = animation.has_loop_type() ? static_cast<int32_t>(animation.loop_type()) : int32_t{ Infinite };
    m_minDuration = 0;

    m_durations.clear();
    m_durations.reserve(m_phaseCount);
    for (const pb::SpritePhase& phase : animation.sprite_phase())
        m_durations.push_back({ static_cast<uint16_t>(phase.duration_min()), static_cast<uint16_t>(phase.duration_max()) });

    // A phase without durations borrows the first one that has them, so that no phase lasts 0 ms.
    const auto isZero = [](const Duration& duration) { return duration.min == 0 && duration.max == 0; };
    const auto filled = std::find_if_not(m_durations.begin(), m_durations.end(), isZero);
    // Phases of 0/0, 100/200 and 0/0 all end up as 100/200. If no phase has durations, each gets 1
    // ms. A phase with just one of the two values set counts as filled and is left alone.
    const Duration fallback = filled != m_durations.end() ? *filled : Duration{ 1, 1 };
    for (Duration& duration : m_durations) {
        if (isZero(duration))
            duration = fallback;
    }
    // Starting comes last, once the loop settings and the repaired durations are in place.
    start();
}

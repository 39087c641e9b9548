/*
 * Checks that two item readers of ProtocolGame, getItem and getAreaItem, take the same bytes and
 * give the same item. Each run copies the outcome into an ItemFieldRead, whose defaulted
 * comparison covers the fields, the bytes read and the error text. The test builds items 100 to
 * 112, then runs both readers over two payloads for each item, with no feature and with each
 * single feature on, under two client versions. g_things and g_game are global, so items must be
 * loaded and flagged before the loops, and the features set anew on each round.
 */
#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/data/datfixture.h"
#include "client/protocolsettings.h"
#include "client/session/protocolgame.h"
#include "client/world/model/item.h"
#include "framework/net/inputmessage.h"

namespace {

using ItemReaders = DatFixture;

struct ItemFieldRead
{
    std::string error;
    uint32_t readBytes{ 0 };
    int count{ 0 };
    uint8_t tier{ 0 };
    uint32_t charges{ 0 };
    uint32_t duration{ 0 };
    std::string tooltip;
    uint8_t shader{ 0 };
    size_t effects{ 0 };

    bool operator==(const ItemFieldRead&) const = default;
};

std::string itemFieldText(const ItemFieldRead& item)
{
    return fmt::format("'{}', read {}, count {}, tier {}, charges {}, duration {}, tooltip of {}, shader {}, {} effects", item.error, item.readBytes,
        item.count, item.tier, item.charges, item.duration, item.tooltip.size(), item.shader, item.effects);
}

// A reader that throws yields its error text and the bytes taken up to then, with the other fields
// at their defaults. Two readers thus agree on a payload they can't finish when they fail at the
// same position with the same words.
ItemFieldRead readItemWith(ItemPtr (*reader)(const InputMessagePtr&, int), int id, const std::string& fields)
{
    const auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(fields);
    const uint32_t start = msg->getReadPos();
    try {
        const ItemPtr item = reader(msg, id);
        return { {}, msg->getReadPos() - start, item->getCountOrSubType(), item->getTier(), item->getCharges(), item->getDurationTime(),
            item->getTooltip(), item->getShaderId(), item->getAttachedEffects().size() };
    } catch (const std::exception& e) {
        ItemFieldRead failed;
        failed.error = e.what();
        failed.readBytes = msg->getReadPos() - start;
        return failed;
    }
}

// Gives getItem the exact two-parameter signature that readItemWith's function pointer asks for.
ItemPtr readSingleItem(const InputMessagePtr& msg, int id) { return ProtocolGame::getItem(msg, id); }

// The items of map areas skip the field reader for items that can carry no fields: under every
// feature and version, for items of every kind that has fields of its own, they read what the
// reader of single items reads.
TEST_F(ItemReaders, AreaItemsReadTheFieldsOfEveryKindUnderEveryFeature)
{
    using datwriter::DatFile;
    using datwriter::FrameGroup;
    DatFile file({ .clientVersion = 1098 });
    for (int id = 100; id <= 111; ++id)
        file.add(DatFile::ITEM);
    FrameGroup animated;
    animated.phases = 2;
    file.add(DatFile::ITEM).groups = { animated }; // 112
    ASSERT_TRUE(load(file));
    // Item 100 stays without a flag as the plain case; 112 has its second animation phase instead
    // of one.
    const std::pair<int, ThingFlag> flagged[] = { { 101, ThingFlagContainer }, { 102, ThingFlagStackable },
        { 103, ThingFlagFluidContainer }, { 104, ThingFlagSplash }, { 105, ThingFlagChargeable }, { 106, ThingFlagPodium },
        { 107, ThingFlagWearOut }, { 108, ThingFlagClockExpire }, { 109, ThingFlagExpire }, { 110, ThingFlagExpireStop },
        { 111, ThingFlagDecoKit } };
    for (const auto& [id, flag] : flagged)
        g_things.rawThingType(static_cast<uint16_t>(id), ThingCategoryItem)->setFlag(flag);
    ASSERT_EQ(g_things.rawThingType(112, ThingCategoryItem)->getAnimationPhases(), 2);

    // Zero bytes take the short branches, ones the long ones (a kind that reads ids, strings of 257).
    const std::string payloads[] = { std::string(64, '\0'), std::string(1024, '\1') };
    int fieldsRead = 0;
    for (const uint16_t version : { 1098, 1332 }) {
        for (int feature = -1; feature < GAME_FEATURE_COUNT; ++feature) {
            // Setting the version it already has leaves the features alone, so the loop below must
            // switch off the one from the round before.
            g_game.setClientVersion(version);
            for (int other = 0; other < GAME_FEATURE_COUNT; ++other)
                g_game.disableFeature(static_cast<uint8_t>(other));
            if (feature >= 0)
                g_game.enableFeature(static_cast<uint8_t>(feature));
            for (int id = 100; id <= 112; ++id) {
                for (const std::string& payload : payloads) {
                    SCOPED_TRACE(fmt::format("version {}, feature {}, item {}, payload {}", version, feature, id, int{ payload[0] }));
                    const ItemFieldRead single = readItemWith(readSingleItem, id, payload);
                    const ItemFieldRead area = readItemWith(ProtocolGame::getAreaItem, id, payload);
                    EXPECT_EQ(area, single) << itemFieldText(area) << " / " << itemFieldText(single);
                    // Counts runs that took bytes; without it, two readers that both read nothing
                    // would pass.
                    fieldsRead += single.readBytes != 0;
                }
            }
        }
    }
    // The table reaches the fields: many cases read some.
    EXPECT_GT(fieldsRead, 100);
    // The plain item reads nothing without a feature.
    g_game.setClientVersion(1098);
    // The change from 1332 back to 1098 has cleared the feature of the last round.
    EXPECT_EQ(readItemWith(ProtocolGame::getAreaItem, 100, payloads[1]).readBytes, 0u);
}

}

/*
 * Decodes the messages about VIPs, quests, text windows, dialogs and outfits, and passes the
 * results to the scripts. The table at the end ties a server opcode to a reader, and to either an
 * event name or an apply function that receives what the reader returned. Readers take the bytes
 * strictly in the order sent, with version and feature checks deciding which fields are present,
 * so even a value nobody uses has to be read or the fields after it would be misread. Session
 * state changes only in the apply functions, after the whole message has been read; they update
 * the VIP table or build preview creatures before firing the event.
 */
#include "client/session/families/social.h"

#include "client/lua/luagamevalues.h"
#include "client/session/families/cyclopedia.h"
#include "client/session/families/familyrows.h"
#include "client/session/families/trackers.h"
#include "client/session/game.h"
#include "client/world/model/attachedeffect.h"
#include "client/world/model/creature.h"
#include "client/world/model/item.h"
#include "client/world/model/localplayer.h"
#include "framework/core/exception.h"

#include <fmt/format.h>

namespace {

// A group is at least its id, its name's length and its flag.
constexpr int MIN_GROUP_BYTES = 4;
// A quest is at least its id, its name's length and its flag.
constexpr int MIN_QUEST_BYTES = 5;
// A mission is at least its two texts' lengths.
constexpr int MIN_MISSION_BYTES = 4;
// A button or choice is at least its text's length and its id.
constexpr int MIN_DIALOG_OPTION_BYTES = 3;
// An outfit window entry is at least its id and its name's length.
constexpr int MIN_OUTFIT_ENTRY_BYTES = 4;
// The mode of an outfit, mount or familiar entry after which a 32-bit value follows.
constexpr uint8_t ENTRY_MODE_WITH_VALUE = 1;

// The check comes before the skip so that a message shorter than `bytes` fails here instead of
// moving the read position past its end.
void skipChecked(InputMessage& msg, uint16_t bytes)
{
    msg.checkRead(bytes);
    msg.skipBytes(bytes);
}

// [id, text] entries sent as text then id.
std::vector<std::tuple<uint8_t, std::string>> readDialogOptions(InputMessage& msg)
{
    // The count is checked against the bytes left before it reserves memory; 10 options, for
    // example, need at least 30 bytes.
    const uint8_t count = msg.getU8();
    std::vector<std::tuple<uint8_t, std::string>> options;
    options.reserve(family::checkedCount(msg, count, MIN_DIALOG_OPTION_BYTES));
    for (uint8_t i = 0; i < count; ++i) {
        // The text gets its own statement because C++ does not fix the order in which call
        // arguments are evaluated, and the id must be read after it.
        std::string text = msg.getString();
        options.emplace_back(msg.getU8(), std::move(text));
    }
    return options;
}

std::vector<std::string> readNames(InputMessage& msg)
{
    const uint16_t count = msg.getU16();
    std::vector<std::string> names;
    // Two bytes is the least a name can take: the length of an empty string.
    names.reserve(family::checkedCount(msg, count, 2));
    for (uint16_t i = 0; i < count; ++i)
        names.push_back(msg.getString());
    return names;
}

// The mode byte of an outfit window entry, and the value that mode 1 brings (dropped).
uint8_t readEntryMode(InputMessage& msg)
{
    // Mode 1 is followed by four more bytes; they are consumed so that the next entry starts at
    // its id.
    const uint8_t mode = msg.getU8();
    if (mode == ENTRY_MODE_WITH_VALUE)
        msg.getU32();
    return mode;
}

// A count of `wideCount` or one byte, then [id, name] entries and what `extra` reads after each.
template<typename Entry, typename Extra>
std::vector<Entry> readOutfitEntries(InputMessage& msg, bool wideCount, Extra&& extra)
{
    // The minimum of 4 bytes covers only the id and an empty name, so it holds whatever `extra`
    // reads. `extra` must consume exactly the rest of one entry, and its tuple is appended to [id,
    // name] to form an `Entry`.
    const uint16_t count = wideCount ? msg.getU16() : msg.getU8();
    std::vector<Entry> entries;
    entries.reserve(family::checkedCount(msg, count, MIN_OUTFIT_ENTRY_BYTES));
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t id = msg.getU16();
        std::string name = msg.getString();
        entries.push_back(std::tuple_cat(std::tuple{ id, std::move(name) }, extra()));
    }
    return entries;
}

// The flag itself decides which event fires, which is why this message's row carries no event
// name.
void applyAutomapFlag(ProtocolGame&, AutomapFlag&& flag, const MessageRow&)
{
    gameevents::callGameEvent(flag.remove ? "onRemoveAutomapFlag" : "onAddAutomapFlag", flag.position, flag.icon, flag.description);
}

// The table and the event both get the formatted name, not the one sent. The field order of `Vip`
// matters to applyVipState, which reaches the status as element 1 and the groups as element 5.
void applyVipAdd(ProtocolGame&, VipEntry&& vip, const MessageRow& row)
{
    const std::string name = g_game.formatCreatureName(vip.name);
    // A second add for the same id replaces the first.
    g_game.vips()[vip.id] = Vip{ name, vip.status, vip.description, static_cast<int>(vip.icon), vip.notifyLogin, vip.groups };
    gameevents::callGameEvent(row.event, vip.id, name, vip.status, vip.description, vip.icon, vip.notifyLogin, vip.groups);
}

// Serves both the state and the logout message, which differ only in how their readers set the
// status. The event also carries the stored groups, since the message has none; they are empty for
// a record created here.
void applyVipState(ProtocolGame&, VipState&& state, const MessageRow& row)
{
    // An id never added gets an empty record.
    Vip& vip = g_game.vips()[state.id];
    std::get<1>(vip) = state.status;
    gameevents::callGameEvent(row.event, state.id, state.status, std::get<5>(vip));
}

}

VipEntry readVipAdd(InputMessage& msg, const ProtocolContext& context)
{
    VipEntry vip;
    vip.id = msg.getU32();
    vip.name = msg.getString();
    // The three optional fields sit between the name and the status. Without the feature they keep
    // their defaults: no description, icon 0 and no login notice.
    if (context.has(GameFeature::AdditionalVipInfo)) {
        vip.description = msg.getString();
        vip.icon = msg.getU32();
        vip.notifyLogin = msg.getU8() != 0;
    }
    vip.status = msg.getU8();
    if (context.has(GameFeature::VipGroups)) {
        const uint8_t count = msg.getU8();
        vip.groups.reserve(family::checkedCount(msg, count, 1));
        for (uint8_t i = 0; i < count; ++i)
            vip.groups.push_back(msg.getU8());
    }
    return vip;
}

// The message is 4 bytes without the login-pending feature and 5 with it; the preset status of 1
// stands in the shorter form.
VipState readVipState(InputMessage& msg, const ProtocolContext& context)
{
    VipState state{ .id = msg.getU32(), .status = 1 };
    if (context.has(GameFeature::LoginPending))
        state.status = msg.getU8();
    return state;
}

// Returns the same type as readVipState with status 0, so that applyVipState can handle a logout
// too.
VipState readVipLogout(InputMessage& msg, const ProtocolContext&) { return { .id = msg.getU32(), .status = 0 }; }

VipGroups readVipGroups(InputMessage& msg, const ProtocolContext&)
{
    VipGroups groups;
    auto& list = std::get<0>(groups);
    const uint8_t count = msg.getU8();
    list.reserve(family::checkedCount(msg, count, MIN_GROUP_BYTES));
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t id = msg.getU8();
        std::string name = msg.getString();
        const bool editable = msg.getU8() != 0;
        list.emplace_back(id, std::move(name), editable);
    }
    // This byte comes after the list even when the list is empty.
    std::get<1>(groups) = msg.getU8();
    return groups;
}

WorldTime readWorldTime(InputMessage& msg, const ProtocolContext&)
{
    const uint8_t hour = msg.getU8();
    return { hour, msg.getU8() };
}

TutorialHint readTutorialHint(InputMessage& msg, const ProtocolContext&) { return { msg.getU8() }; }

AutomapFlag readAutomapFlag(InputMessage& msg, const ProtocolContext& context)
{
    // From 1200 a subtype byte precedes the flag. The fields below fit subtype 0 only, so another
    // value throws before any of them is read.
    if (context.clientVersion >= 1200) {
        const uint8_t subtype = msg.getU8();
        if (subtype != 0)
            throw stdext::exception(fmt::format("ProtocolGame::parseAutomapFlag: unhandled cyclopedia map data subtype {}", subtype));
    }
    AutomapFlag flag;
    flag.position = family::readPosition(msg);
    flag.icon = msg.getU8();
    flag.description = msg.getString();
    // Without the feature `remove` stays false, so the message is reported as an added flag.
    if (context.has(GameFeature::AutomapRemoveFlag))
        flag.remove = msg.getU8() != 0;
    return flag;
}

QuestLog readQuestLog(InputMessage& msg, const ProtocolContext&)
{
    QuestLog log;
    auto& quests = std::get<0>(log);
    const uint16_t count = msg.getU16();
    // The minimum of 5 is 2 bytes of id, 2 of name length and 1 of completion flag.
    quests.reserve(family::checkedCount(msg, count, MIN_QUEST_BYTES));
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t id = msg.getU16();
        std::string name = msg.getString();
        quests.emplace_back(id, std::move(name), msg.getU8() != 0);
    }
    return log;
}

QuestLine readQuestLine(InputMessage& msg, const ProtocolContext& context)
{
    QuestLine line;
    std::get<0>(line) = msg.getU16();
    auto& missions = std::get<1>(line);
    const uint8_t count = msg.getU8();
    const bool missionIds = context.clientVersion >= 1200;
    // From 1200 a mission also carries a 2-byte id, so its minimum is 6 rather than 4: three
    // missions need at least 18 bytes. Below 1200 the scripts get mission id 0.
    missions.reserve(family::checkedCount(msg, count, MIN_MISSION_BYTES + (missionIds ? 2 : 0)));
    for (uint8_t i = 0; i < count; ++i) {
        const uint16_t missionId = missionIds ? msg.getU16() : 0;
        std::string name = msg.getString();
        std::string description = msg.getString();
        missions.emplace_back(std::move(name), std::move(description), missionId);
    }
    return line;
}

EditText readEditText(InputMessage& msg, const ProtocolContext& context)
{
    EditText edit;
    std::get<0>(edit) = msg.getU32();
    // Here a full item record is sent instead of a bare id. The whole record has to be read to
    // reach the next field, though only its id is kept.
    if (context.clientVersion >= 1010 || context.has(GameFeature::ItemShader))
        std::get<1>(edit) = static_cast<uint16_t>(readItemRecord(msg)->getId());
    else
        std::get<1>(edit) = msg.getU16();
    std::get<2>(edit) = msg.getU16();
    std::get<3>(edit) = msg.getString();
    std::get<4>(edit) = msg.getString();
    // This byte is unused but lies before the date, so it has to be consumed.
    if (context.clientVersion >= 1281)
        msg.getU8();
    if (context.has(GameFeature::WritableDate))
        std::get<5>(edit) = msg.getString();
    return edit;
}

EditList readEditList(InputMessage& msg, const ProtocolContext&)
{
    // Type and id go through locals because the tuple holds them in the opposite order to the
    // message.
    const uint8_t type = msg.getU8();
    const uint32_t id = msg.getU32();
    return { id, type, msg.getString() };
}

ModalDialog readModalDialog(InputMessage& msg, const ProtocolContext& context)
{
    ModalDialog dialog;
    std::get<0>(dialog) = msg.getU32();
    std::get<1>(dialog) = msg.getString();
    std::get<2>(dialog) = msg.getString();
    // Elements 3 and 6 are filled in a row because the choices are sent right after the buttons,
    // ahead of the two default button bytes that become elements 4 and 5.
    std::get<3>(dialog) = readDialogOptions(msg);
    std::get<6>(dialog) = readDialogOptions(msg);
    const uint8_t first = msg.getU8();
    const uint8_t second = msg.getU8();
    // With the bytes 1 then 2, version 970 yields 1, 2 in the event and version 971 yields 2, 1.
    const bool swapped = context.clientVersion > 970;
    std::get<4>(dialog) = swapped ? second : first;
    std::get<5>(dialog) = swapped ? first : second;
    std::get<7>(dialog) = msg.getU8() != 0;
    return dialog;
}

ExivaOptions readExivaOptions(InputMessage& msg, const ProtocolContext&)
{
    ExivaOptions options;
    // A fold over the comma operator runs left to right, so the six bytes land in elements 0 to 5
    // in the order sent.
    std::apply([&](auto&... flags) { ((flags = msg.getU8() != 0), ...); },
        std::tie(std::get<0>(options), std::get<1>(options), std::get<2>(options), std::get<3>(options), std::get<4>(options),
            std::get<5>(options)));
    // The pointers are listed in the order in which the four name lists are sent.
    for (auto* list : { &std::get<6>(options), &std::get<7>(options), &std::get<8>(options), &std::get<9>(options) })
        *list = readNames(msg);
    return options;
}

OutfitWindow readOutfitWindow(InputMessage& msg, const ProtocolContext& context)
{
    const bool from1281 = context.clientVersion >= 1281;
    OutfitWindow window;
    window.current = readOutfitRecord(msg, true);
    // From 1281 an outfit without a mount is followed by 4 extra bytes, and with or without a
    // mount 2 more come after that. None of them is used.
    if (from1281) {
        if (window.current.mount == 0)
            skipChecked(msg, 4);
        msg.getU16();
    }

    if (context.has(GameFeature::NewOutfitProtocol)) {
        // The addons are read before the mode. Below 1281 the count is one byte and no mode is
        // sent, so the mode is 0.
        window.outfits = readOutfitEntries<std::tuple<uint16_t, std::string, uint8_t, uint8_t>>(msg, from1281, [&] {
            const uint8_t addons = msg.getU8();
            return std::tuple{ addons, from1281 ? readEntryMode(msg) : uint8_t{ 0 } };
        });
    } else {
        // Both ends are included: 128 and 134 give seven outfits. A first above the last gives
        // none. The counter is 32 bits wide on purpose, because a 16-bit one would wrap at 65535
        // and never pass a last of 65535.
        const bool wide = context.has(GameFeature::LooktypeU16);
        const uint32_t first = wide ? msg.getU16() : msg.getU8();
        const uint32_t last = wide ? msg.getU16() : msg.getU8();
        // At most 65536 look types: the range is bounded by the width of its ends.
        for (uint32_t lookType = first; lookType <= last; ++lookType)
            window.outfits.emplace_back(static_cast<uint16_t>(lookType), std::string(), 0, 0);
    }

    if (context.has(GameFeature::Mounts))
        window.mounts = readOutfitEntries<std::tuple<uint16_t, std::string, uint8_t>>(msg, from1281,
            [&] { return std::tuple{ from1281 ? readEntryMode(msg) : uint8_t{ 0 } }; });
    if (context.has(GameFeature::Familiars))
        window.familiars = readOutfitEntries<std::tuple<uint16_t, std::string>>(msg, true, [&] {
            // The mode is consumed but not kept, so the empty tuple adds nothing to [id, name].
            // Familiars use a 2-byte count whatever the version.
            readEntryMode(msg);
            return std::tuple{};
        });
    // Three unused bytes stand between the lists above and the wings.
    if (from1281)
        skipChecked(msg, 3);
    if (context.has(GameFeature::WingsAurasEffectsShaders)) {
        // The four lists are sent in this order, each with a one-byte count and entries of id and
        // name only.
        for (auto* list : { &window.wings, &window.auras, &window.effects, &window.shaders })
            *list = readOutfitEntries<std::tuple<uint16_t, std::string>>(msg, false, [] { return std::tuple{}; });
    }
    return window;
}

// The event takes the same arguments whatever the features: lists the message lacked are empty,
// and the mount creature is null without the mounts feature.
void applyOutfitWindow(ProtocolGame&, OutfitWindow&& window, const MessageRow& row)
{
    const auto creature = std::make_shared<Creature>();
    creature->setDirection(Lmc::South);
    creature->setOutfit(window.current);
    // The preview wears clones, so the player's own effect objects are not attached to a second
    // creature. Without a local player it shows the outfit alone.
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        for (const AttachedEffectPtr& effect : player->getAttachedEffects())
            AttachableObject::attachEffect(creature, effect->clone());

    CreaturePtr mountCreature;
    // Apply functions get no ProtocolContext, so the feature is looked up in the global settings.
    if (g_protocolSettings.has(GameFeature::Mounts)) {
        mountCreature = std::make_shared<Creature>();
        mountCreature->setDirection(Lmc::South);
        // A mount of 0 is no mount: the preview keeps its default outfit.
        if (window.current.mount != 0) {
            // A mount is shown as a creature of its own, with the mount's id as its look type.
            Outfit mountOutfit;
            mountOutfit.category = ThingCategoryCreature;
            mountOutfit.id = window.current.mount;
            mountCreature->setOutfit(mountOutfit);
        }
    }
    gameevents::callGameEvent(row.event, creature, window.outfits, mountCreature, window.mounts, window.familiars, window.wings, window.auras,
        window.effects, window.shaders);
}

MessageRows socialMessageRows()
{
    // Static because the caller receives a view of these rows, which must outlive the call. The
    // VipGroups and VipLogout rows have opposite feature conditions, so only one of them is in
    // force at a time. Rows without an event name rely on their apply function to choose one.
    static const MessageRow rows[] = {
        rows::apply<readVipAdd, applyVipAdd>(ServerOpcode::VipAdd, "onAddVip"),
        rows::apply<readVipState, applyVipState>(ServerOpcode::VipState, "onVipStateChange"),
        rows::event<readVipGroups>(ServerOpcode::VipGroups, "onVipGroupChange", rows::withFeature<GameFeature::VipGroups>),
        rows::apply<readVipLogout, applyVipState>(ServerOpcode::VipLogout, "onVipStateChange", rows::withoutFeature<GameFeature::VipGroups>),
        rows::event<readWorldTime>(ServerOpcode::WorldTime, "onChangeWorldTime"),
        rows::event<readTutorialHint>(ServerOpcode::TutorialHint, "onTutorialHint"),
        rows::apply<readAutomapFlag, applyAutomapFlag>(ServerOpcode::AutomapFlag),
        rows::event<readQuestLog>(ServerOpcode::QuestLog, "onQuestLog"),
        rows::event<readQuestLine>(ServerOpcode::QuestLine, "onQuestLine"),
        rows::event<readEditText>(ServerOpcode::EditText, "onEditText"),
        rows::event<readEditList>(ServerOpcode::EditList, "onEditList"),
        rows::event<readModalDialog>(ServerOpcode::ModalDialog, "onModalDialog"),
        rows::event<readExivaOptions>(ServerOpcode::ExivaOptions, "onReceiveExivaOptions"),
        rows::apply<readOutfitWindow, applyOutfitWindow>(ServerOpcode::OutfitWindow, "onOpenOutfitWindow"),
        rows::apply<readUnjustifiedPoints, applyUnjustifiedPoints>(ServerOpcode::UnjustifiedPoints, "onUnjustifiedPointsChange"),
        rows::apply<readOpenPvpSituations, applyOpenPvpSituations>(ServerOpcode::OpenPvpSituations, "onOpenPvpSituationsChange"),
        rows::event<readCyclopediaTracker>(ServerOpcode::CyclopediaTracker, "onParseCyclopediaTracker"),
        rows::event<readSupplyTracker>(ServerOpcode::SupplyTracker, "onSupplyTracker"),
        rows::event<readLootStats>(ServerOpcode::LootStatistics, "onLootStats"),
        rows::apply<readQuestTracker, applyQuestTracker>(ServerOpcode::QuestTracker),
        rows::event<readKillTracker>(ServerOpcode::KillTracker, "onKillTracker"),
    };
    return rows;
}

/*
 * Runs short Lua chunks against the creature classes and compares the text they return with
 * literal values. A creature made in C++ reaches a chunk by being pushed to Lua first and then
 * named as a global, in that order. The show helper joins several results with spaces, so one
 * string comparison checks values, their order and their number at once. The last test also reads
 * a value back through the C++ object and listens to the logger.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/world/model/monster.h"
#include "client/world/model/npc.h"
#include "client/world/model/player.h"
#include "client/world/creaturefixture.h"

namespace {

using CreatureBindings = CreatureFixture;

// Names that are not functions are collected rather than failing at the first, so a mismatch
// prints them all. The count in front guards the list itself: adding or dropping a name means
// changing 68 too.
TEST_F(CreatureBindings, EveryFunctionIsBound)
{
    EXPECT_EQ(runLuaChunk(R"lua(
        local names = { 'create', 'getId', 'getMasterId', 'getName', 'getHealthPercent', 'getManaPercent', 'getSpeed',
            'getBaseSpeed', 'getSkull', 'getShield', 'getEmblem', 'getType', 'getIcon', 'getIcons', 'setOutfit',
            'getOutfit', 'getDirection', 'getStepDuration', 'getStepProgress', 'getWalkTicksElapsed',
            'getStepTicksLeft', 'setDirection', 'setSkullTexture', 'setShieldTexture', 'setEmblemTexture',
            'setTypeTexture', 'setIconTexture', 'setIconsTexture', 'setStaticWalking', 'setManaPercent',
            'showStaticSquare', 'hideStaticSquare', 'isWalking', 'isInvisible', 'isDead', 'isRemoved', 'canBeSeen',
            'jump', 'setMountShader', 'setNameShader', 'getNameShader', 'setDrawOutfitColor',
            'setDisableWalkAnimation', 'isDisabledWalkAnimation', 'isTimedSquareVisible', 'getTimedSquareColor',
            'isStaticSquareVisible', 'getStaticSquareColor', 'setBounce', 'setTyping', 'getTyping', 'sendTyping',
            'setTypingIconTexture', 'getWidgetInformation', 'setWidgetInformation', 'isFullHealth', 'isCovered',
            'getPaperdolls', 'attachPaperdoll', 'detachPaperdollById', 'getPaperdollById', 'clearPaperdolls',
            'setText', 'getText', 'clearText', 'canShoot', 'setVocation', 'getVocation' }
        local missing = {}
        for _, name in ipairs(names) do
            if type(Creature[name]) ~= 'function' then missing[#missing + 1] = name end
        end
        return #names .. ' missing: ' .. table.concat(missing, ',')
    )lua"),
        "68 missing: ");
}

TEST_F(CreatureBindings, ScriptsMakeAndChangeCreatures)
{
    // The part before the bar is the state of a creature nobody has set up: health 101, type 255,
    // direction 2, and removed because it is on no map. The id is read through both Creature and
    // Thing, which must agree on 77.
    EXPECT_EQ(runLuaChunk(R"lua(
        local c = Creature.create()
        local fresh = show(c:getHealthPercent(), c:getType(), c:getDirection(), c:isRemoved(), c:isCreature())
        c:setId(77)
        c:setOutfit({ type = 2, head = 3 }, false)
        c:setDirection(1)
        c:setManaPercent(40)
        c:setVocation(4)
        c:setText('hi', 'red')
        return fresh .. ' | ' .. show(Creature.getId(c), Thing.getId(c), c:getOutfit().type, c:getOutfit().head,
            c:getDirection(), c:getManaPercent(), c:getVocation(), c:getText())
    )lua"),
        "101 255 2 true true | 77 77 2 3 1 40 4 hi");
}

TEST_F(CreatureBindings, SubclassesAnswerForThemselves)
{
    // The three words stand for isPlayer, isNpc and isMonster in that order. The objects are held
    // as base pointers, so the right answer depends on the real class reaching Lua.
    const std::vector<std::pair<CreaturePtr, std::string>> cases = {
        { std::make_shared<Player>(), "true false false" },
        { std::make_shared<Npc>(), "false true false" },
        { std::make_shared<Monster>(), "false false true" },
    };
    for (const auto& [creature, expected] : cases) {
        g_lua.pushObject(creature);
        g_lua.setGlobal("subject");
        EXPECT_EQ(runLuaChunk("return show(subject:isPlayer(), subject:isNpc(), subject:isMonster(), "
                              "subject:getHealthPercent() == 101)"),
            expected + " true");
    }
    EXPECT_EQ(runLuaChunk("return show(type(Player), type(Npc), type(Monster))"), "table table table");
}

TEST_F(CreatureBindings, IconsStepsAndNameShaderReachScripts)
{
    const auto creature = newCreature(5);
    // 300 does not fit in a byte, so it shows that the third icon value arrives uncut.
    creature->setIcons({ { 1, 2, 300 }, { 4, 5, 6 } });
    creature->setPosition(Position(100, 100, 7));
    groundAt(Position(100, 100, 7));
    groundAt(Position(100, 99, 7), 105);
    creature->setSpeed(220);
    g_lua.pushObject(creature);
    g_lua.setGlobal("c");
    EXPECT_EQ(runLuaChunk("return show(c:getIcons())"), "{1={1=1,2=2,3=300},2={1=4,2=5,3=6}}");
    // Direction 0 picks the tile at (100, 99), whose ground 105 has speed 100: 100000 / 220 = 454,
    // rounded up to the 50 ms beat, is 500. Direction 8 leaves the creature's own ground, speed
    // 150: 681 becomes 700.
    EXPECT_EQ(runLuaChunk("return show(c:getStepDuration(true, 8), c:getStepDuration(false, 0))"), "700 500");

    EXPECT_EQ(runLuaChunk("Creature.setNameShader(c, 'glow') return c:getNameShader()"), "glow");
    EXPECT_EQ(creature->getNameShader(), "glow");

    std::vector<std::string> warnings;
    g_logger.setOnLog([&](Fw::LogLevel level, std::string_view text, int64_t) {
        if (level == Fw::LogWarning)
            warnings.emplace_back(text);
    });
    EXPECT_EQ(runLuaChunk("Creature.setNameShader(nil, 'x') return show(Creature.getNameShader(nil))"), "");
    poll();
    // One warning for the setter and one for the getter: a nil creature skips the call without
    // raising a Lua error.
    EXPECT_EQ(warnings, std::vector<std::string>(2, "Lua warning: member function call skipped because the passed object is nil"));
}

}

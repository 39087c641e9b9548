// The client records its passes at once: the map on the logic thread, the creature information and
// the UI on worker threads, all of them drawing the same creature. Here each pass runs on its own
// thread over the same objects, the threads meeting only at the start, as the frame starts them:
// whatever a draw writes that another pass reads shows under the thread sanitizer
// (scripts/test-tsan), which frame timing in the client hides behind unrelated locks and counts.
// The replayed frame shows what each pass drew.
#include <filesystem>
#include <functional>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "client/data/gameconfig.h"
#include "client/world/creaturedrawfixture.h"
#include "client/world/model/attachedeffect.h"
#include "client/world/model/mapposinfo.h"
#include "client/world/widgets/uicreature.h"
#include "framework/ui/uimanager.h"

namespace {

const Position STANDS_AT{ 100, 100, 7 };
// Where the UI pass draws the widget: apart from the map's creature at DEST.
const Rect WIDGET_AREA{ 200, 20, 64, 64 };

class PassesTogether : public CreatureDrawFixture
{
protected:
    void SetUp() override
    {
        CreatureDrawFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        g_ui.init();
        m_uiStarted = true;
        g_drawPool.get(DrawPoolType::MAP)->resize(Size(WIDTH, HEIGHT));
        groundAt(STANDS_AT);
    }

    void TearDown() override
    {
        if (m_uiStarted)
            g_ui.terminate();
        g_gameConfig = GameConfig();
        CreatureDrawFixture::TearDown();
    }

    struct Pass
    {
        DrawPoolType pool;
        std::function<void()> record;
    };

    // Records `logic` on this thread and `worker` on another, started together, then replays both.
    static Picture together(const Pass& logic, const Pass& worker)
    {
        const Rect screen(0, 0, WIDTH, HEIGHT);
        std::latch start(2);
        const auto run = [&](const Pass& pass) {
            start.arrive_and_wait();
            g_drawPool.preDraw(pass.pool, pass.record, nullptr, screen, screen, Color::alpha);
        };
        std::thread thread(run, std::cref(worker));
        run(logic);
        thread.join();

        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
        return Picture::read(WIDTH, HEIGHT);
    }

    static Pass mapPass(const CreaturePtr& creature)
    {
        return { DrawPoolType::MAP, [creature] { creature->draw(DEST); } };
    }
    static Pass uiPass(const std::shared_ptr<UICreature>& widget)
    {
        return { DrawPoolType::FOREGROUND, [widget] { widget->drawSelf(DrawPoolType::FOREGROUND); } };
    }

    // A person on the map shown by a widget, as the game module shows the player. Its outfit is
    // usually given after earlier frames built the type's textures, and then knows its exact size.
    CreaturePtr shownPerson(std::shared_ptr<UICreature>& widget, bool texturesFirst = true)
    {
        if (texturesFirst)
            buildTextures(PERSON, ThingCategoryCreature);
        auto creature = newCreature(5);
        g_map.addCreature(creature);
        g_map.addThing(creature, STANDS_AT);
        poll();
        widget = std::make_shared<UICreature>();
        widget->setRect(WIDGET_AREA);
        widget->setCreature(creature);
        if (!texturesFirst)
            buildTextures(PERSON, ThingCategoryCreature);
        return creature;
    }

    // As after the first frames: a texture that one pass is building is skipped by the others.
    static void buildTextures(uint16_t id, ThingCategory category)
    {
        const ThingTypePtr& type = g_things.getThingType(id, category);
        for (int phase = 0; phase < type->getAnimationPhases(); ++phase)
            ASSERT_NE(type->getTexture(phase), nullptr);
    }

    // Pixels in the rectangle that are not black.
    static int drawnIn(const Picture& picture, const Rect& rect)
    {
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                count += picture.at(x, y).near(BLACK, 2, false) ? 0 : 1;
        return count;
    }

    static int countOf(const Picture& picture, const Rect& rect, const Rgba& color)
    {
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                count += picture.at(x, y).near(color, 2, false) ? 1 : 0;
        return count;
    }

    static Rect aroundDest() { return Rect(DEST.x - TILE, DEST.y - TILE, 3 * TILE, 3 * TILE); }

    bool m_uiStarted{ false };
};

// The frame step counts an attached effect's phases and loops before the passes start; the main
// thread's clock moves on meanwhile, so the passes often see a later phase than the one counted,
// and must leave the count to the next frame step. Frame after frame until the loops run out.
TEST_F(PassesTogether, AnEffectsLoopsAreCountedByTheFrameStepNotByThePasses)
{
    std::shared_ptr<UICreature> widget;
    const CreaturePtr creature = shownPerson(widget);
    // Effect 1: three phases of 75 ms.
    auto effect = std::make_shared<AttachedEffect>();
    effect->setThing(1, ThingCategoryEffect);
    constexpr int LOOPS = 5;
    effect->setLoop(LOOPS);
    buildTextures(1, ThingCategoryEffect);
    AttachableObject::attachEffect(creature, effect);

    // Counted, not asserted, so that every frame runs even when a pass changes the count.
    int frames = 0;
    int laterPhases = 0;
    int changedByPasses = 0;
    int miscounted = 0;
    int previousPhase = 0;
    int loops = LOOPS;
    // Bounded: five cycles take about 30 frames of 40 ms.
    while (effect->getLoop() != 0 && frames < 100) {
        AttachableObject::updateAttachedEffects();
        const int counted = effect->getLastPhase();
        // A loop ends each time the phases come round to the first again.
        if (counted == 0 && previousPhase != 0)
            --loops;
        miscounted += effect->getLoop() != loops ? 1 : 0;
        previousPhase = counted;
        if (effect->getLoop() == 0)
            break;

        advance(40);
        laterPhases += effect->getCurrentAnimationPhase() != counted ? 1 : 0;
        const int8_t loopsBefore = effect->getLoop();
        const Picture picture = together(mapPass(creature), uiPass(widget));
        changedByPasses += effect->getLoop() != loopsBefore || effect->getLastPhase() != counted ? 1 : 0;
        if (frames++ == 0) {
            // The map draws the effect over the person; the widget draws it first, under the person.
            EXPECT_GT(countOf(picture, aroundDest(), EFFECT_CORE), 0);
            EXPECT_GT(drawnIn(picture, WIDGET_AREA), 30);
        }
    }
    EXPECT_EQ(changedByPasses, 0);
    EXPECT_EQ(miscounted, 0);
    EXPECT_EQ(effect->getLoop(), 0);
    EXPECT_EQ(loops, 0);
    EXPECT_GE(laterPhases, 10);

    // The frame step detaches it once its loops ran out.
    poll();
    EXPECT_TRUE(creature->getAttachedEffects().empty());
}

// A script gave the shown creature another outfit and mark after the widget took it: the UI pass
// draws what the creature has, beside the map pass drawing the same creature.
TEST_F(PassesTogether, AWidgetsCreatureKeepsTheOutfitAndMarkAScriptGaveIt)
{
    std::shared_ptr<UICreature> widget;
    const CreaturePtr creature = shownPerson(widget);
    widget->setImageColor(Color::red);
    ASSERT_TRUE(creature->isMarked());

    Outfit outfit = creature->getOutfit();
    outfit.body = 94;
    creature->setOutfit(outfit);
    creature->setMarkedColor(Color::green);

    const Picture picture = together(mapPass(creature), uiPass(widget));
    EXPECT_EQ(creature->getOutfit().body, 94);
    EXPECT_EQ(creature->getMarkedColor().rgba() & 0xffffffu, Color::green.rgba() & 0xffffffu);
    EXPECT_GT(drawnIn(picture, aroundDest()), 30);
    EXPECT_GT(drawnIn(picture, WIDGET_AREA), 30);
}

// Names placed by the creature's exact size: the information pass asks for it beside the UI pass
// while the creature's textures are not built yet, so that its size is worked out at each query.
TEST_F(PassesTogether, TheExactSizeOfACreatureWithoutTexturesIsOnlyRead)
{
    std::filesystem::create_directories(m_root / "data");
    writeFile("data/setup.ztml", "game\n  creature\n    adjust-creature-information-based-crop-size: true\n");
    g_gameConfig.init();
    ASSERT_TRUE(g_gameConfig.isAdjustCreatureInformationBasedCropSize());

    ASSERT_FALSE(g_things.getThingType(PERSON, ThingCategoryCreature)->hasTexture(0));
    std::shared_ptr<UICreature> widget;
    const CreaturePtr creature = shownPerson(widget, false);
    creature->setHealthPercent(100);

    MapPosInfo view;
    view.rect = Rect(0, 0, WIDTH, HEIGHT);
    view.srcRect = view.rect;
    view.camera = STANDS_AT;
    view.awareRange = { 8, 6, 9, 7 };
    const Pass information{ DrawPoolType::CREATURE_INFORMATION,
        [&] { creature->drawOverlayInfo(view, DEST, Creature::DrawBars); } };
    const Picture picture = together(information, uiPass(widget));

    // The bar stands the exact size (32) higher than at y = 98 above DEST, less the name's
    // height, which is none here, and one more row to keep off the name: top row 67.
    const Rgba fill{ 0, 188, 0, 255 };
    EXPECT_EQ(countOf(picture, Rect(101, 68, 29, 2), fill), 29 * 2);
    EXPECT_EQ(countOf(picture, Rect(0, 0, WIDTH, HEIGHT), fill), 29 * 2);
    EXPECT_GT(drawnIn(picture, WIDGET_AREA), 30);
    EXPECT_EQ(creature->getExactSize(0, 0, 0, 0, 0), 32);
}

} // namespace

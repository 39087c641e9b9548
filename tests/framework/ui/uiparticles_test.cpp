// The particles widget: its effects in the particle manager, its style properties, the origin
// of its effects and their drawing inside its padding rectangle.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <physfs.h>

#include "framework/graphics/gltestsupport.h"
#include "framework/graphics/particles/particleeffect.h"
#include "framework/graphics/particles/particleeffecttype.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/graphics/particles/particlesystem.h"
#include "framework/resources/resourcemanager.h"
#include "framework/ui/uifixture.h"
#include "framework/ui/uiparticles.h"
#include "framework/ztml/ztmlnode.h"

namespace {

// One particle of the colour and size that stays at its emitter's position.
std::string still(const std::string& name, const std::string& size, const std::string& colour)
{
    // The zero velocity, acceleration and radius let the drawing tests predict exact pixels. Every
    // line ends in a newline, so blocks can be joined into one document.
    return "Particle\n  name: " + name + "\n  velocity: 0\n  acceleration: 0\n  position-radius: 0\n  duration: 10\n  size: " + size + "\n  colors: " + colour + "\n";
}

// An effect of one system per (particle type, emitter position).
std::string effect(const std::string& name, const std::vector<std::pair<std::string, std::string>>& emitters)
{
    // The indentation carries the nesting: each pair becomes its own System holding one Emitter,
    // so an effect with two pairs has two systems to step.
    std::string text = "Effect\n  name: " + name + "\n";
    for (const auto& [type, position] : emitters) {
        text += "  System\n    Emitter\n      particle-type: " + type + "\n      position: " + position + "\n      burst-count: 1\n      burst-rate: 0\n";
    }
    return text;
}

// The effects name particle types that are defined further down in the same text. Green is smaller
// than red, so both stay visible when they share a centre, and blue is not square, so swapped
// width and height would show.
const std::string DOCUMENT = effect("red", { { "red", "0 0" } }) + effect("green", { { "green", "0 0" } }) + effect("corners", { { "red", "0 0" }, { "blue", "30 20" } }) + still("red", "10 10", "red") + still("green", "6 6", "green") + still("blue", "6 4", "blue");

ZTMLNodePtr particleStyle(const StyleProperties& properties) { return makeStyleNode("UIParticles", properties); }

bool running(const ParticleEffectPtr& effect)
{
    // Compares pointers rather than type names, so two effects of the same type count as different
    // ones.
    for (const ParticleEffectPtr& other : g_particles.getEffects())
        if (other == effect)
            return true;
    return false;
}

class UIParticlesTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        g_lua.declareClass<UIParticles, UIWidget>();
        // PhysicsFS must be initialised before the search path is added below.
        ASSERT_NE(PHYSFS_init(program_invocation_name), 0);
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-uiparticles-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so it needs the writable buffer, and
        // pattern holds the real directory name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Set after the directory exists, because TearDown takes a non-empty m_root as the sign
        // that there is something to remove.
        m_root = pattern;
        ASSERT_TRUE(g_resources.addSearchPath(m_root.string()));
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before importParticle reads it.
        std::ofstream(m_root / "fx.ztps", std::ios::binary) << DOCUMENT;
        ASSERT_TRUE(g_particles.importParticle("fx"));
        widget = std::make_shared<UIParticles>();
    }

    void TearDown() override
    {
        widget.reset();
        g_particles.terminate();
        // googletest runs TearDown even after a fatal failure in SetUp, so m_root may still be
        // empty here.
        if (!m_root.empty()) {
            g_resources.removeSearchPath(m_root.string());
            PHYSFS_deinit();
            // With an error code, remove_all reports a failed deletion there instead of throwing
            // out of the teardown.
            std::error_code ec;
            std::filesystem::remove_all(m_root, ec);
        }
        UIFixture::TearDown();
    }

    // Keeps the order of the widget's list, so comparisons check the order of the effects as well
    // as their presence.
    static std::vector<std::string> typeNames(const UIParticles& particles)
    {
        std::vector<std::string> names;
        for (const ParticleEffectPtr& e : particles.getEffects())
            names.push_back(e->getEffectType()->getName());
        return names;
    }

    std::shared_ptr<UIParticles> widget;

private:
    std::filesystem::path m_root;
};

} // namespace

TEST_F(UIParticlesTest, EffectsAreAddedReplacedAndClearedInTheManager)
{
    // Has the same type as the first effect the widget adds, so clearing by type name instead of
    // by instance would remove it and fail the test.
    const ParticleEffectPtr foreign = g_particles.createEffect("red");
    ASSERT_TRUE(foreign);

    widget->addEffect("red");
    widget->addEffect("green");
    ASSERT_EQ(typeNames(*widget), (std::vector<std::string>{ "red", "green" }));
    for (const ParticleEffectPtr& e : widget->getEffects())
        EXPECT_TRUE(running(e));

    widget->setEffect("corners");
    ASSERT_EQ(typeNames(*widget), std::vector<std::string>{ "corners" });
    // The two are the foreign effect and the new "corners"; the widget's earlier "red" and "green"
    // must have left the manager.
    EXPECT_EQ(g_particles.getEffects().size(), 2u);
    EXPECT_TRUE(running(widget->getEffects()[0]));

    widget->clearEffects();
    EXPECT_TRUE(widget->getEffects().empty());
    // Effects that are not the widget's keep running.
    ASSERT_EQ(g_particles.getEffects().size(), 1u);
    EXPECT_EQ(g_particles.getEffects().front(), foreign);
}

TEST_F(UIParticlesTest, UnknownEffectNameAddsNothingAndSetEffectStillClears)
{
    widget->addEffect("red");
    widget->addEffect("missing");
    EXPECT_EQ(typeNames(*widget), std::vector<std::string>{ "red" });

    // The old "red" has to go although its replacement cannot be created.
    widget->setEffect("missing");
    EXPECT_TRUE(widget->getEffects().empty());
    EXPECT_TRUE(g_particles.getEffects().empty());
    poll();
    const auto errors = logged(Fw::LogError);
    // One error comes from addEffect and one from setEffect.
    ASSERT_EQ(errors.size(), 2u);
    for (const std::string& error : errors)
        EXPECT_EQ(error.rfind("Failed to create effect 'missing'", 0), 0u) << error;
}

TEST_F(UIParticlesTest, DestroyedWidgetLeavesItsEffectsRunning)
{
    widget->addEffect("red");
    // A copy of the pointer, because the widget's own list can't be read once the widget is gone.
    const ParticleEffectPtr held = widget->getEffects()[0];
    widget.reset();
    EXPECT_TRUE(running(held));
}

TEST_F(UIParticlesTest, StyleAddsEffectsInOrderAndSetsTheReferencePosition)
{
    auto node = particleStyle({ { "id", "sparks" }, { "effect", "green" }, { "effect", "corners" }, { "effect", "red" }, { "reference-pos", "0.25 1" } });
    // Children count from zero in the order given, id being 0, so index 3 is the "red" effect. A
    // null node must be skipped, which leaves "green" and "corners".
    node->atIndex(3)->setNull(true);
    widget->applyStyle(node);

    // The widget's own properties are read too.
    EXPECT_EQ(widget->getId(), "sparks");
    EXPECT_EQ(typeNames(*widget), (std::vector<std::string>{ "green", "corners" }));
    EXPECT_EQ(widget->getReferencePos(), PointF(0.25f, 1.f));
    EXPECT_EQ(g_particles.getEffects().size(), 2u);

    // A value that is no pair of numbers fails the style application, which logs it, and keeps the position.
    widget->applyStyle(particleStyle({ { "reference-pos", "left" } }));
    EXPECT_EQ(widget->getReferencePos(), PointF(0.25f, 1.f));
    poll();
    const auto errors = logged(Fw::LogError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("failed to cast node value 'left'"), std::string::npos) << errors[0];
}

TEST_F(UIParticlesTest, EffectsOriginFollowsTheReferencePosition)
{
    // Edges are inclusive, so Rect(40, 30, 60, 40) ends at 99, 69 and its centre is (40 + 99) / 2
    // = 69 and (30 + 69) / 2 = 49. For the negative rectangle, (-5 + -2) / 2 truncates to -3.
    const struct
    {
        const char* name;
        Rect rect;
        std::string referencePos;
        // Outside the centre case, the origin is the top-left corner plus the fraction times the
        // size: "-1 0.5" gives 40 - 60 = -20 and 30 + 20 = 50. In the last case y would be INT_MAX
        // - 9 + 30, beyond int, and is held at INT_MAX.
        Point origin;
    } cases[] = {
        { "centre", Rect(40, 30, 60, 40), "-1 -1", Point(69, 49) },
        // Integer halves truncate toward zero, also left of and above the origin.
        { "centre, negative", Rect(-5, -5, 4, 4), "-1 -1", Point(-3, -3) },
        { "left, past the bottom", Rect(40, 30, 60, 40), "0 1", Point(40, 70) },
        // Only both coordinates negative mean the centre.
        { "one negative", Rect(40, 30, 60, 40), "-1 0.5", Point(-20, 50) },
        { "fractions", Rect(40, 30, 60, 40), "0.5 0.25", Point(70, 40) },
        // A widget over the whole int range: its centre and fractions of it, held at the range.
        { "centre of the whole range", Rect::fromEdges(INT_MIN, INT_MIN, INT_MAX, INT_MAX), "-1 -1", Point(0, 0) },
        { "fractions of the whole range", Rect::fromEdges(INT_MIN, INT_MIN, INT_MAX, INT_MAX), "0.5 1", Point(0, INT_MAX) },
        { "past the end of the range", Rect::fromEdges(0, INT_MAX - 9, 99, INT_MAX), "-1 3", Point(-100, INT_MAX) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        widget->setRect(c.rect);
        // One widget serves all cases, so each sets both the rectangle and the position and
        // inherits nothing from the case before.
        widget->applyStyle(particleStyle({ { "reference-pos", c.referencePos } }));
        EXPECT_EQ(widget->getEffectsOrigin(), c.origin);
    }
}

namespace {

// Draws the widget through the foreground pool on Mesa's software renderer.
class UIParticlesDrawTest : public UIParticlesTest
{
protected:
    static constexpr int WIDTH = GlTestContext::WIDTH;
    static constexpr int HEIGHT = GlTestContext::HEIGHT;

    void SetUp() override
    {
        REQUIRE_GL_CONTEXT();
        UIParticlesTest::SetUp();
        startPainterAndPools();
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(Size(WIDTH, HEIGHT));
        // Tells TearDown that the pools were started, since SetUp can end before reaching this
        // point.
        m_poolsReady = true;
        // glClear respects the scissor box, so a leftover scissor would leave part of the window
        // uncleared.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    void TearDown() override
    {
        if (m_poolsReady) {
            stopPainterAndPools();
        }
        UIParticlesTest::TearDown();
    }

    // Spawns the particles of every effect of the widget.
    void step()
    {
        // Steps the systems directly, so the particles exist without the manager having to be
        // polled.
        for (const ParticleEffectPtr& e : widget->getEffects())
            for (const ParticleSystemPtr& system : e->getSystems())
                system->step();
    }

    // Records one frame of `draw` with the clip set to the window; `after` sees the pool state.
    static void record(const std::function<void()>& draw, const std::function<void()>& after = {})
    {
        g_drawPool.preDraw(
            DrawPoolType::FOREGROUND,
            [&] {
                // Gives the pool a known clip, against which a test can check that drawSelf
                // restored it.
                g_drawPool.setClipRect(WINDOW);
                draw();
                // The default is an empty std::function, and calling that would throw.
                if (after)
                    after();
            },
            nullptr, WINDOW, Rect(), Color::alpha);
        g_drawPool.draw();
    }

    static Picture screen() { return Picture::read(WIDTH, HEIGHT); }
    static Picture blackScreen() { return Picture(WIDTH, HEIGHT, { 0, 0, 0, 255 }); }

    static inline const Rect WINDOW{ 0, 0, WIDTH, HEIGHT };

private:
    bool m_poolsReady{ false };
};

} // namespace

TEST_F(UIParticlesDrawTest, EffectsAreDrawnInOrderAroundTheCentre)
{
    // The default reference position is used here, so the origin is the centre, 69, 49. Red starts
    // at 69 - 5 = 64 and 49 - 5 = 44, green at 69 - 3 = 66 and 49 - 3 = 46.
    widget->setRect(Rect(40, 30, 60, 40));
    widget->applyStyle(particleStyle({ { "effect", "red" }, { "effect", "green" } }));
    step();
    record([&] { widget->drawSelf(DrawPoolType::FOREGROUND); });

    Picture expected = blackScreen();
    expected.fill(Rect(64, 44, 10, 10), Rgba::of(Color::red));
    // The later effect is drawn over the earlier one.
    expected.fill(Rect(66, 46, 6, 6), Rgba::of(Color::green));
    EXPECT_PICTURE(screen(), expected, 1, false);
}

TEST_F(UIParticlesDrawTest, ParticlesAreClippedToThePaddingRectangleAndThePoolStateIsRestored)
{
    widget->setRect(Rect(40, 30, 60, 40));
    widget->setPaddingLeft(2);
    widget->setPaddingTop(2);
    widget->applyStyle(particleStyle({ { "effect", "corners" }, { "reference-pos", "0 0" } }));
    step();
    Matrix3 transform;
    record(
        [&] {
            // Taken inside the recording, just before drawSelf, so the comparison afterwards
            // covers what drawSelf itself changed.
            transform = g_drawPool.getCurrentPool()->getTransformMatrix();
            widget->drawSelf(DrawPoolType::FOREGROUND);
        },
        [&] {
            EXPECT_EQ(g_drawPool.getClipRect(), WINDOW);
            EXPECT_EQ(g_drawPool.getCurrentPool()->getTransformMatrix().hash(), transform.hash());
        });

    // The origin is the widget's corner 40, 30, not the padding corner. Red spans 35 to 44 and 25
    // to 34, and the padding rectangle starts at 42, 32, which leaves 3 by 3 pixels. Blue is
    // centred on 40 + 30 = 70 and 30 + 20 = 50, so it starts at 67, 48 and is not cut.
    Picture expected = blackScreen();
    // The red particle around the top-left corner shows only inside the padding.
    expected.fill(Rect::fromEdges(42, 32, 44, 34), Rgba::of(Color::red));
    expected.fill(Rect(67, 48, 6, 4), Rgba::of(Color::blue));
    EXPECT_PICTURE(screen(), expected, 1, false);
}

TEST_F(UIParticlesDrawTest, OtherPanesDrawNothing)
{
    widget->setRect(Rect(40, 30, 60, 40));
    // A white background makes a background drawn for one of these panes visible too, not just
    // stray particles.
    widget->setBackgroundColor(Color::white);
    widget->addEffect("red");
    // The particles must exist, or a black screen would prove nothing about the panes.
    step();
    record([&] {
        for (const DrawPoolType pane : { DrawPoolType::MAP, DrawPoolType::FOREGROUND_MAP, DrawPoolType::LIGHT })
            widget->drawSelf(pane);
    });
    EXPECT_PICTURE(screen(), blackScreen(), 1, false);
}

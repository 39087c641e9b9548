// Stepping particle effects: fixed steps with a bounded catch-up, emitters, particles,
// affectors and the lifetime of systems and effects in the manager.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "framework/core/random.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/particles/particle.h"
#include "framework/graphics/particles/particleaffector.h"
#include "framework/graphics/particles/particleeffect.h"
#include "framework/graphics/particles/particleemitter.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/graphics/particles/particlemath.h"
#include "framework/graphics/particles/particlesystem.h"
#include "framework/resources/physfs_fixture.h"

namespace {

constexpr float STEP = particles::STEP_SECONDS;
// An emitter that gives one particle at its first step and no more.
const std::string ONE = "      burst-count: 1\n      burst-rate: 0\n";

// A particle that stays where it is born, for a long time, unless the test says otherwise.
std::string particle(const std::string& name, const std::string& keys = "")
{
    // The caller's keys come last and override the defaults above them, as a test that passes
    // "duration: 0" relies on. The 100 seconds outlast the runs here, so particle counts change
    // only through emission unless a test shortens the life.
    return "Particle\n  name: " + name + "\n  velocity: 0\n  acceleration: 0\n  position-radius: 0\n  duration: 100\n  size: 4 4\n" + keys;
}

std::string effect(const std::string& name, const std::string& systemBody)
{
    // The body must already be indented by four spaces to nest under System. More top-level
    // blocks, such as the particle types it refers to, may follow in the same document.
    return "Effect\n  name: " + name + "\n  System\n" + systemBody;
}

// Runs effects from small text documents without drawing anything. Most tests take one system from
// emitting() and step it by hand, so time moves by exact steps; the tests of update and of the
// manager pass explicit times instead.
class ParticleSimulationTest : public PhysFsTest
{
protected:
    void SetUp() override
    {
        PhysFsTest::SetUp();
        ASSERT_TRUE(g_resources.addSearchPath(path()));
        // A fixed seed makes the random choices of spawn point, speed, size and life repeat from
        // run to run.
        stdext::randomEngine().seed(1234);
    }

    void TearDown() override
    {
        // The manager is global, so effects and types left in it would reach the next test.
        g_particles.terminate();
        g_resources.removeSearchPath(path());
        PhysFsTest::TearDown();
    }

    // Log notifications may travel through the logic dispatcher.
    std::string lastLogged()
    {
        g_dispatcher.poll();
        return lastError();
    }

    // Uses EXPECT because the ASSERT macros need a function returning void; a failed creation
    // therefore comes back as null.
    ParticleEffectPtr create(const std::string& document, const std::string& name)
    {
        makeFile("sim.ztps", document);
        // The streamed message is evaluated only on failure, so the dispatcher is not polled when
        // the import succeeds.
        EXPECT_TRUE(g_particles.importParticle("sim")) << lastLogged();
        ParticleEffectPtr created = g_particles.createEffect(name);
        EXPECT_TRUE(created) << lastLogged();
        return created;
    }

    // The first system of an effect made of one emitter of `keys` and the given particle keys.
    ParticleSystemPtr emitting(const std::string& emitterKeys, const std::string& particleKeys = "",
        const std::string& affectors = "")
    {
        // Every call defines the same names e and p again. Tests that call this several times
        // without terminate() rely on the newest definitions being used.
        const ParticleEffectPtr made = create(
            effect("e", "    Emitter\n      particle-type: p\n" + emitterKeys + affectors) + particle("p", particleKeys), "e");
        // An empty system replaces a missing one, so callers can dereference the result even after
        // a failure. The returned pointer keeps the system alive apart from its effect.
        return made ? made->getSystems().at(0) : std::make_shared<ParticleSystem>();
    }

    static void run(ParticleSystem& system, int steps)
    {
        for (int i = 0; i < steps; ++i)
            system.step();
    }

    // The reference points at a particle held by the system. It stays good only until the step
    // that removes the particle, so tests that keep it across steps use lives longer than the run.
    static const Particle& only(const ParticleSystem& system)
    {
        EXPECT_EQ(system.getParticles().size(), 1u);
        return *system.getParticles().at(0);
    }
};

} // namespace

TEST_F(ParticleSimulationTest, UpdateRunsWholeStepsAndCarriesTheRemainder)
{
    const ParticleSystemPtr system = emitting("");
    const ParticleEmitter& emitter = *system->getEmitters().at(0);
    const float start = system->getLastUpdate();

    // 0.016 seconds is just under one step. The clock must stay at the start too, or the waiting
    // time would be lost.
    system->update(start + 0.016f);
    EXPECT_EQ(emitter.getElapsed(), 0.f);
    EXPECT_EQ(system->getLastUpdate(), start);

    system->update(start + 0.05f);
    EXPECT_NEAR(emitter.getElapsed(), 3 * STEP, 1e-6);
    // Three steps cover 0.0498 of the 0.05 seconds, and the clock stops there, leaving 0.0002 for
    // the next update.
    EXPECT_NEAR(start + 0.05f - system->getLastUpdate(), 0.0002f, 1e-5);
}

TEST_F(ParticleSimulationTest, CatchUpAfterALongStallIsCappedAndTheRestIsSkipped)
{
    const ParticleSystemPtr system = emitting("");
    const ParticleEmitter& emitter = *system->getEmitters().at(0);
    const float start = system->getLastUpdate();

    // A hundred seconds would be about 6000 steps. Only the capped number runs, yet the clock
    // still lands within one step of the present.
    system->update(start + 100.f);
    EXPECT_NEAR(emitter.getElapsed(), ParticleSystem::MAX_STEPS_PER_UPDATE * STEP, 1e-4);
    const float after = system->getLastUpdate();
    EXPECT_LT(start + 100.f - after, STEP);

    // No backlog is left: the next update runs only what is due since the stall.
    system->update(after + STEP * 1.5f);
    // One and a half steps are due, so one runs. The spare half keeps float rounding from deciding
    // the count, as it does for the 10.5 below.
    EXPECT_NEAR(emitter.getElapsed(), (ParticleSystem::MAX_STEPS_PER_UPDATE + 1) * STEP, 1e-4);

    // Below the cap every due step runs.
    const float before = system->getLastUpdate();
    system->update(before + STEP * 10.5f);
    EXPECT_NEAR(emitter.getElapsed(), (ParticleSystem::MAX_STEPS_PER_UPDATE + 11) * STEP, 1e-4);
}

// Steps each emitter to chosen totals and checks the particle count and the finished flag just
// before and just after an event is due. An emitter counts the running step as elapsed, so an
// event at time t happens in the first step whose end reaches it.
TEST_F(ParticleSimulationTest, EmittersBurstOnTheirScheduleAndEndAfterTheirDuration)
{
    struct Checkpoint
    {
        int steps;        // total steps run so far
        size_t particles; // particles alive then
        bool finished;
    };
    struct Case
    {
        const char* name;
        const char* keys;
        std::vector<Checkpoint> checkpoints;
    };
    // With a delay of 1 and ten bursts a second, bursts fall at 1.0, 1.1 and 1.2 seconds. Step 61
    // ends at 1.0126, step 67 at 1.1122 and step 73 at 1.2118, while the steps before them end
    // just short. In the endless case 1000 steps make 16.6 seconds, so bursts at seconds 0 to 16
    // give 17 particles. The huge values check that the work and the particle count stay bounded.
    const Case cases[] = {
        { "32 a second for two seconds",
            "      burst-rate: 1\n      burst-count: 32\n      duration: 2\n",
            { { 1, 32, false }, { 60, 32, false }, { 61, 64, false }, { 120, 64, false }, { 121, 64, true } } },
        { "first burst once the delay is exceeded", "      delay: 0.5\n      burst-count: 1\n",
            { { 30, 0, false }, { 31, 1, false }, { 90, 1, false }, { 91, 2, false } } },
        { "ten bursts a second after one second", "      delay: 1\n      burst-rate: 10\n      burst-count: 2\n",
            { { 60, 0, false }, { 61, 2, false }, { 66, 2, false }, { 67, 4, false }, { 72, 4, false }, { 73, 6, false } } },
        { "a zero duration never ends", "      duration: 0\n      burst-count: 1\n", { { 1000, 17, false } } },
        { "a zero rate bursts once", "      burst-rate: 0\n      burst-count: 3\n", { { 1, 3, false }, { 500, 3, false } } },
        { "a negative rate never bursts", "      burst-rate: -2\n", { { 200, 0, false } } },
        { "a zero burst count spawns nothing", "      burst-count: 0\n", { { 200, 0, false } } },
        { "a huge burst count stops at the cap", "      burst-count: 2147483647\n",
            { { 1, ParticleSystem::MAX_PARTICLES, false }, { 61, ParticleSystem::MAX_PARTICLES, false } } },
        { "a huge rate stops at the cap", "      burst-rate: 1000000000\n      burst-count: 1\n",
            { { 2, ParticleSystem::MAX_PARTICLES, false } } },
        { "a huge rate of empty bursts spawns nothing", "      burst-rate: 1000000000\n      burst-count: 0\n",
            { { 60, 0, false } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParticleSystemPtr system = emitting(c.keys);
        const ParticleEmitterPtr emitter = system->getEmitters().at(0);
        int done = 0;
        for (const Checkpoint& checkpoint : c.checkpoints) {
            // Checkpoints hold running totals, so only the difference is stepped. They must be
            // listed in ascending order.
            run(*system, checkpoint.steps - done);
            done = checkpoint.steps;
            EXPECT_EQ(system->getParticles().size(), checkpoint.particles) << "after " << done << " steps";
            EXPECT_EQ(emitter->isFinished(), checkpoint.finished) << "after " << done << " steps";
        }
        // A finished emitter leaves its system at the next step.
        if (emitter->isFinished()) {
            system->step();
            EXPECT_TRUE(system->getEmitters().empty());
        }
        g_particles.terminate();
    }
}

// The position is drawn once for a burst, not once for each particle, so all ten must share it
// exactly.
TEST_F(ParticleSimulationTest, AllParticlesOfABurstStartTogetherWithinThePositionRadius)
{
    const ParticleSystemPtr system = emitting("      position: 20 -10\n      burst-count: 10\n      burst-rate: 5\n",
        "  min-position-radius: 5\n  max-position-radius: 8\n");
    run(*system, 1);
    ASSERT_EQ(system->getParticles().size(), 10u);
    const PointF spawn = system->getParticles()[0]->getPosition();
    for (const ParticlePtr& p : system->getParticles())
        EXPECT_EQ(p->getPosition(), spawn);
    // The emitter sits at y = -10, hence the plus sign. Cutting off fractions moves each axis by
    // less than a pixel, so the distance changes by less than 1.42, which the margin of 1.5
    // covers.
    const float distance = std::hypot(spawn.x - 20.f, spawn.y + 10.f);
    // The spawn point is truncated to whole pixels.
    EXPECT_GE(distance, 5.f - 1.5f);
    EXPECT_LE(distance, 8.f + 1.5f);
}

TEST_F(ParticleSimulationTest, SameSeedGivesTheSameSimulation)
{
    const std::string keys = "  min-velocity: 10\n  max-velocity: 90\n  min-duration: 0.2\n  max-duration: 2\n"
                             "  random-size-multiplier: 0.5 2\n  colors: red blue\n  colors-stops: 0 1\n";
    const auto simulate = [&](unsigned seed) {
        stdext::randomEngine().seed(seed);
        // Velocity, life and size multiplier are random here, so a draw from any other source
        // would make two runs with one seed differ.
        const ParticleSystemPtr system = emitting("      burst-count: 20\n      burst-rate: 3\n",
            "  min-velocity: 10\n" + keys, "    GravityAffector\n");
        // The 90 steps last 1.494 seconds and include the burst due at 1.333. Its particles live
        // at least 0.2 seconds, so the recorded state cannot be empty.
        run(*system, 90);
        std::vector<std::pair<Rect, uint64_t>> state;
        for (const ParticlePtr& p : system->getParticles())
            state.emplace_back(p->getRect(), p->getColor().rgba());
        // Clears the effects and types so that the next simulation starts from the same manager
        // state.
        g_particles.terminate();
        return state;
    };
    const auto first = simulate(99);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(simulate(99), first);
    EXPECT_NE(simulate(100), first);
}

TEST_F(ParticleSimulationTest, ParticleWithZeroDurationEndsAtItsFirstStep)
{
    const ParticleSystemPtr system = emitting(ONE, "  duration: 0\n");
    run(*system, 1);
    EXPECT_TRUE(only(*system).isFinished());
    // A finished particle stays in the list until the following step removes it, so ending and
    // removal are checked one step apart.
    run(*system, 1);
    EXPECT_TRUE(system->getParticles().empty());
}

TEST_F(ParticleSimulationTest, ParticlesMoveByVelocityAndStopWhenPhysicsIsIgnored)
{
    // 60 pixels a second to the right, 30 up (velocity counts upward, the screen downward).
    const ParticleSystemPtr system = emitting(
        ONE,
        "  velocity: 60\n  velocity-angle: 0\n  size: 32 32\n  final-size: 0 0\n  duration: 3\n"
        "  ignore-physics-after: 0.5\n  colors: white red\n  colors-stops: 0 1\n");
    run(*system, 10);
    const Particle& p = only(*system);
    // Ten steps give ten moves, 9.96 pixels, because a particle already moves in the step that
    // emits it.
    EXPECT_NEAR(p.getPosition().x, 10 * 60 * STEP, 1e-3);
    EXPECT_NEAR(p.getPosition().y, 0.f, 1e-3);

    run(*system, 30);
    const PointF stopped = p.getPosition();
    // Half a second at 60 pixels a second is 30 pixels. The margin allows for one step of
    // movement, about one pixel.
    EXPECT_NEAR(stopped.x, 0.5f * 60, 1.1f);
    const Size sizeThen = p.getSize();
    const uint64_t colourThen = p.getColor().rgba();
    // Only movement stops: size and colour follow the particle's age and must go on changing.
    run(*system, 30);
    EXPECT_EQ(p.getPosition(), stopped);
    EXPECT_NE(p.getSize(), sizeThen);
    EXPECT_NE(p.getColor().rgba(), colourThen);

    const ParticleSystemPtr rising = emitting(ONE, "  velocity: 60\n  velocity-angle: 90\n");
    run(*rising, 10);
    EXPECT_NEAR(only(*rising).getPosition().y, -10 * 60 * STEP, 1e-3);
    EXPECT_NEAR(only(*rising).getPosition().x, 0.f, 1e-3);

    const ParticleSystemPtr accelerating = emitting(ONE, "  acceleration: 100\n  acceleration-angle: 0\n");
    run(*accelerating, 10);
    // Acceleration also acts from the first step, so ten steps add 16.6 to a velocity that began
    // at 0.
    EXPECT_NEAR(only(*accelerating).getVelocity().x, 10 * 100 * STEP, 1e-3);
}

TEST_F(ParticleSimulationTest, ColoursBlendBetweenStopsOverTheParticlesLife)
{
    // The packed colour keeps red in the lowest byte, then green, blue and alpha.
    const auto green = [](const Particle& p) { return int((p.getColor().rgba() >> 8) & 0xFF); };

    // White to red over one second: green and blue fall while red and alpha stay.
    const ParticleSystemPtr fading = emitting(ONE, "  duration: 1\n  colors: white red\n  colors-stops: 0 1\n");
    run(*fading, 1);
    // A step takes the colour for the age before that step, so the first shows age 0 and is still
    // pure white.
    EXPECT_EQ(only(*fading).getColor().rgba(), Color::white.rgba());
    int previous = 255;
    for (int i = 2; i <= 60; ++i) {
        run(*fading, 1);
        const Particle& p = only(*fading);
        EXPECT_LE(green(p), previous);
        EXPECT_EQ(p.getColor().rgba() & 0xFF, 0xFFu);
        EXPECT_EQ(p.getColor().rgba() >> 24, 0xFFu);
        EXPECT_EQ((p.getColor().rgba() >> 16) & 0xFF, uint64_t(green(p)));
        previous = green(p);
        if (i == 31) { // the colour of elapsed time 30 steps, half-way
            EXPECT_NEAR(green(p), 127, 2);
        }
    }
    // Step 60 shows age 59 * 0.0166 = 0.9794, which leaves about 255 * 0.0206, or 5, of green.
    EXPECT_LE(previous, 6);

    // Stops 0 and 0.5: red from the middle of the life on.
    const ParticleSystemPtr early = emitting(ONE, "  duration: 1\n  colors: white red\n  colors-stops: 0 0.5\n");
    run(*early, 31);
    // Step 31 shows age 0.498, just short of the stop at 0.5, so a trace of white is left.
    EXPECT_NE(only(*early).getColor().rgba(), Color::red.rgba());
    // The step that passes the stop drops the first pair; the next one takes the last colour.
    run(*early, 1);
    EXPECT_NE(only(*early).getColor().rgba(), Color::red.rgba());
    run(*early, 1);
    EXPECT_EQ(only(*early).getColor().rgba(), Color::red.rgba());
    run(*early, 20);
    EXPECT_EQ(only(*early).getColor().rgba(), Color::red.rgba());

    // A single colour is taken at the first step.
    const ParticleSystemPtr plain = emitting(ONE, "  colors: #10203040\n");
    run(*plain, 1);
    // The text lists red first and the packed value holds it last, so the bytes appear reversed.
    EXPECT_EQ(only(*plain).getColor().rgba(), 0x40302010u);
}

TEST_F(ParticleSimulationTest, SizeGrowsByWholePixelsPerSecondAndTheRectangleIsCentred)
{
    // The rate -32/3 is cut to -10 pixels a second, so the size never reaches 0 before the end.
    const ParticleSystemPtr system = emitting(ONE + "      position: 7 -3\n",
        "  size: 32 32\n  final-size: 0 0\n  duration: 3\n");
    int smallest = 32;
    bool sawHalfWay = false;
    for (int i = 1; i <= 200; ++i) {
        run(*system, 1);
        const Particle& p = only(*system);
        if (p.isFinished())
            break;
        // The size was computed from the age before this step, while getElapsed() already includes
        // it.
        const float used = p.getElapsed() - STEP;
        // The change is cut toward zero: at age 1.5106 it is int(-15.106) = -15, which leaves 17.
        EXPECT_EQ(p.getSize().width(), 32 + int(-10 * used)) << "at " << used;
        EXPECT_EQ(p.getSize().height(), p.getSize().width());
        const Rect& rect = p.getRect();
        EXPECT_EQ(rect.width(), p.getSize().width());
        // Integer halving sets the offset: a width of 17 starts 8 pixels left of 7, at -1.
        EXPECT_EQ(rect.left(), 7 - p.getSize().width() / 2);
        EXPECT_EQ(rect.top(), -3 - p.getSize().height() / 2);
        if (used >= 1.5f && used < 1.5f + STEP) {
            EXPECT_EQ(p.getSize(), Size(17, 17));
            // Records that the age window was really hit, since otherwise the check above could be
            // skipped unnoticed.
            sawHalfWay = true;
        }
        smallest = std::min(smallest, p.getSize().width());
    }
    EXPECT_TRUE(sawHalfWay);
    // The last steps have ages between 2.9 and 3 seconds, so at most 29 whole pixels are lost from
    // 32.
    EXPECT_EQ(smallest, 3);
    EXPECT_TRUE(only(*system).isFinished());

    const ParticleSystemPtr scaled = emitting(ONE, "  size: 10 20\n  random-size-multiplier: 1.5 1.5\n");
    run(*scaled, 1);
    EXPECT_EQ(only(*scaled).getStartSize(), Size(15, 30));
}

TEST_F(ParticleSimulationTest, GravityPullsParticlesDownFasterAndFaster)
{
    const ParticleSystemPtr system = emitting(ONE, "", "    GravityAffector\n");
    run(*system, 1);
    // The reference is kept for the 30 steps below, which is fine because this particle lives 100
    // seconds.
    const Particle& p = only(*system);
    // The affector becomes active only after its first step.
    EXPECT_EQ(p.getVelocity(), PointF(0, 0));
    float lastY = p.getPosition().y;
    float lastFall = 0;
    for (int i = 0; i < 30; ++i) {
        run(*system, 1);
        const float fall = p.getPosition().y - lastY;
        // Speed rises in every step, so each fall must be strictly longer than the one before.
        EXPECT_GT(fall, lastFall);
        lastFall = fall;
        lastY = p.getPosition().y;
    }
    // Downward velocity is negative although y grows downward on the screen: 30 active steps give
    // about -4.88.
    EXPECT_NEAR(p.getVelocity().y, -30 * 9.8f * STEP, 1e-3);
    EXPECT_NEAR(p.getPosition().x, 0.f, 1e-3);

    const ParticleSystemPtr sideways = emitting(ONE, "", "    GravityAffector\n      angle: 0\n      gravity: 100\n");
    // Eleven steps give ten pushes, since the affector does nothing in its first one.
    run(*sideways, 11);
    EXPECT_NEAR(only(*sideways).getVelocity().x, 10 * 100 * STEP, 1e-3);
    EXPECT_NEAR(only(*sideways).getVelocity().y, 0.f, 1e-3);
}

TEST_F(ParticleSimulationTest, AttractionPullsTowardItsPointAndRepelPushesAway)
{
    struct Case
    {
        const char* affector;
        int sign; // -1: toward (0, 0), +1: away
    };
    const Case cases[] = {
        { "    AttractionAffector\n", -1 },
        { "    AttractionAffector\n      repelish: true\n", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.affector);
        const ParticleSystemPtr system = emitting(ONE + "      position: 10 10\n", "", c.affector);
        run(*system, 20);
        const Particle& p = only(*system);
        EXPECT_EQ(p.getPosition().x > 10.f ? 1 : -1, c.sign);
        EXPECT_EQ(p.getPosition().y > 10.f ? 1 : -1, c.sign);
        // Diagonal: both axes move alike; vertical velocity counts upward.
        EXPECT_NEAR(p.getPosition().x, p.getPosition().y, 1e-3);
        // Moving toward the point means moving up the screen, which is a positive vertical
        // velocity, so the signs are swapped compared with the position.
        EXPECT_EQ(p.getVelocity().y > 0 ? -1 : 1, c.sign);
        g_particles.terminate();
    }

    // A particle sitting on the point is left alone.
    const ParticleSystemPtr centred = emitting(ONE, "", "    AttractionAffector\n");
    run(*centred, 10);
    EXPECT_EQ(only(*centred).getVelocity(), PointF(0, 0));

    // Without acceleration only the braking acts: a percentage of the velocity per second.
    const ParticleSystemPtr braked = emitting(ONE + "      position: 5 0\n", "  velocity: 50\n  velocity-angle: 0\n",
        "    AttractionAffector\n      acceleration: 0\n      velocity-reduction-percent: 50\n");
    // The first of the 61 steps does not brake, so 60 are left for the formula below.
    run(*braked, 61);
    // Each step keeps 1 - 0.5 * 0.0166 = 0.9917 of the speed. Sixty of them compound to about
    // 0.6065, or 30.3 of the original 50, rather than a flat half.
    EXPECT_NEAR(only(*braked).getVelocity().x, 50 * std::pow(1 - 0.5f * STEP, 60.f), 0.05);
}

TEST_F(ParticleSimulationTest, AffectorsActOnlyBetweenTheirDelayAndTheirEnd)
{
    const ParticleSystemPtr system = emitting(ONE, "",
        "    GravityAffector\n      angle: 0\n      gravity: 60\n"
        "      delay: 0.2\n      duration: 0.3\n");
    const ParticleAffectorPtr affector = system->getAffectors().at(0);
    // An affector compares its delay with the time before the current step, unlike an emitter.
    // Step 13 starts at 0.1992, still under 0.2, and step 14 starts at 0.2158.
    run(*system, 13);
    EXPECT_EQ(only(*system).getVelocity().x, 0.f);
    EXPECT_FALSE(affector->isActive());
    run(*system, 1);
    EXPECT_TRUE(affector->isActive());
    EXPECT_GT(only(*system).getVelocity().x, 0.f);
    run(*system, 40);
    EXPECT_TRUE(system->getAffectors().empty());
    // Read after the affector has left the system, so the speed must stay exactly the same from
    // here on.
    const float reached = only(*system).getVelocity().x;
    // Pushed for about its 0.3 seconds.
    EXPECT_NEAR(reached, 60 * 0.3f, 60 * 2 * STEP);
    run(*system, 20);
    EXPECT_EQ(only(*system).getVelocity().x, reached);
}

TEST_F(ParticleSimulationTest, FinishedSystemsAndEmptyEffectsLeaveThePollsAfter)
{
    // The particle type comes last in the document although the first effect already refers to it.
    // The second effect has no system at all and is used at the end of the test.
    const ParticleEffectPtr made = create(effect("short", "    Emitter\n      particle-type: p\n      burst-count: 2\n"
                                                          "      duration: 0.05\n")
            + "Effect\n  name: empty\n" + particle("p", "  duration: 0.1\n"),
        "short");
    ASSERT_TRUE(made);
    const ParticleSystemPtr system = made->getSystems().at(0);
    float now = system->getLastUpdate();
    int polls = 0;
    // The poll limit turns a system that never finishes into a failed assertion instead of an
    // endless loop.
    while (!system->isFinished() && polls < 100) {
        // Slightly longer than a step, so each poll has at least one step to run.
        now += 0.017f;
        g_particles.poll(now);
        ++polls;
    }
    ASSERT_TRUE(system->isFinished());
    EXPECT_GT(polls, 5);
    // Cleanup takes one poll per level: the finished system is still listed now, the next poll
    // drops it, and the poll after that drops the emptied effect.
    EXPECT_EQ(made->getSystems().size(), 1u);
    now += 0.017f;
    g_particles.poll(now);
    EXPECT_TRUE(made->getSystems().empty());
    EXPECT_EQ(g_particles.getEffects().size(), 1u);
    now += 0.017f;
    g_particles.poll(now);
    EXPECT_TRUE(g_particles.getEffects().empty());

    // An effect without systems can be created, but the first poll removes it, even though the
    // time has not advanced.
    const ParticleEffectPtr empty = g_particles.createEffect("empty");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->getSystems().empty());
    g_particles.poll(now);
    EXPECT_TRUE(g_particles.getEffects().empty());
}

TEST_F(ParticleSimulationTest, EffectsRunWithoutOwnersUntilRemovedOrTerminated)
{
    makeFile("sim.ztps", effect("endless", "    Emitter\n      particle-type: p\n") + particle("p"));
    ASSERT_TRUE(g_particles.importParticle("sim"));
    const ParticleEffectPtr kept = g_particles.createEffect("endless");
    // The result is dropped on purpose, leaving the manager as the only holder of this effect.
    g_particles.createEffect("endless");
    ASSERT_EQ(g_particles.getEffects().size(), 2u);

    float now = kept->getSystems().at(0)->getLastUpdate();
    for (int i = 0; i < 200; ++i)
        g_particles.poll(now += 0.017f);
    // The endless emitter keeps both running, the one nobody holds too.
    ASSERT_EQ(g_particles.getEffects().size(), 2u);
    // New effects go to the back of the list, so this is the one without an outside owner; having
    // particles shows it was really advanced.
    EXPECT_FALSE(g_particles.getEffects().back()->getSystems().at(0)->getParticles().empty());

    g_particles.removeEffect(kept);
    ASSERT_EQ(g_particles.getEffects().size(), 1u);
    // Both effects share one type, so removal must go by the object given and not by its name.
    EXPECT_NE(g_particles.getEffects().front(), kept);

    g_particles.terminate();
    // terminate() drops the loaded effect and particle types as well as the running effects.
    EXPECT_TRUE(g_particles.getEffects().empty());
    EXPECT_TRUE(g_particles.getEffectsTypes().empty());
    EXPECT_TRUE(g_particles.getParticleTypes().empty());
}

// Steps particles with values at or past the ends of the usual ranges. Cases that set no duration
// use the default of 100 seconds, so their checks run throughout.
TEST_F(ParticleSimulationTest, ExtremeValuesStayDefined)
{
    struct Case
    {
        const char* name;
        const char* keys;
        std::function<void(const Particle&)> check;
    };
    // In the last case the size changes by -4000000000, more than a 32-bit int can hold, so the
    // difference must not be formed in that type.
    const Case cases[] = {
        { "zero size", "  size: 0 0\n", [](const Particle& p) { EXPECT_FALSE(p.getRect().isValid()); } },
        { "negative size", "  size: -4 -4\n", [](const Particle& p) { EXPECT_FALSE(p.getRect().isValid()); } },
        { "endless particle keeps its first colour", "  duration: -1\n  colors: red blue\n  colors-stops: 0 1\n",
            [](const Particle& p) { EXPECT_EQ(p.getColor().rgba(), Color::red.rgba()); } },
        { "equal stops switch without blending", "  duration: 1\n  colors: red blue\n  colors-stops: 0.5 0.5\n",
            [](const Particle& p) {
                // The stop is first passed by step 32, which starts at 0.5146 and still shows red.
                // Step 33 shows blue and ends at 0.5478, beyond the limit of 0.5332.
                EXPECT_EQ(p.getColor().rgba(), p.getElapsed() <= 0.5f + 2 * STEP ? Color::red.rgba() : Color::blue.rgba());
            } },
        { "a tiny duration", "  duration: 0.0000001\n  size: 2000000000 2000000000\n  final-size: 0 0\n",
            [](const Particle& p) { EXPECT_GE(p.getSize().width(), 0); } },
        { "huge sizes and speeds", "  size: 2000000000 2000000000\n  final-size: -2000000000 -2000000000\n"
                                   "  duration: 2\n  velocity: 1000000000\n  velocity-angle: 45\n",
            [](const Particle& p) {
                const Rect& r = p.getRect();
                // Once the width has shrunk to 0 or less the rectangle has no ordered edges to
                // compare.
                if (p.getSize().width() > 0) {
                    EXPECT_LE(r.left(), r.right());
                }
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParticleSystemPtr system = emitting(ONE, c.keys);
        // The limit of 150 steps, about 2.5 seconds, ends the cases whose particle outlives it,
        // such as the one with a duration of -1.
        for (int i = 0; i < 150 && !system->getParticles().empty(); ++i) {
            system->step();
            // The list is checked again because the step may have removed the particle, and a
            // finished one is left unchecked.
            if (!system->getParticles().empty() && !system->getParticles()[0]->isFinished())
                c.check(*system->getParticles()[0]);
        }
        g_particles.terminate();
    }
}

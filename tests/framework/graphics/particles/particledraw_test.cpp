// Particle effects drawn through the foreground pool on Mesa's software renderer.
#include <gtest/gtest.h>

#include <physfs.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/gltestsupport.h"
#include "framework/graphics/particles/particleeffect.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/graphics/particles/particlesystem.h"
#include "framework/graphics/pngcraft.h"
#include "framework/resources/resourcemanager.h"

namespace {

// Gives each test a GL context, a foreground pool of the screen's size and a temporary directory
// that serves as the resource search path. Tests write their particle documents and textures
// there, import them through the global particle manager, record an effect into the pool and
// compare the screen with a picture painted by hand.
class ParticleDrawTest : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // A skip or fatal failure inside the base SetUp only returns from that function, so it has
        // to be checked here before the pool is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(Size(WIDTH, HEIGHT));
        ASSERT_NE(PHYSFS_init(program_invocation_name), 0);
        // mkdtemp replaces the six X characters in place, so they must end the path and the string
        // must be writable.
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-particles-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        ASSERT_TRUE(g_resources.addSearchPath(m_root.string()));
    }

    void TearDown() override
    {
        g_particles.terminate();
        // TearDown also runs after a skipped or failed SetUp. An empty root means the directory
        // was not made and no search path was added.
        if (!m_root.empty()) {
            g_resources.removeSearchPath(m_root.string());
            PHYSFS_deinit();
            std::error_code ec;
            // The error_code overload reports failure without throwing, so a leftover file cannot
            // break the teardown.
            std::filesystem::remove_all(m_root, ec);
        }
        GlTest::TearDown();
    }

    void write(const std::string& name, const std::string& contents) const
    {
        // Binary mode keeps PNG bytes unchanged. The temporary stream closes at the end of the
        // statement, so the file is complete before anything imports it.
        std::ofstream(m_root / name, std::ios::binary) << contents;
    }

    // Imports the document and makes its effect, advanced by one step.
    ParticleEffectPtr stepped(const std::string& document)
    {
        write("fx.ztps", document);
        EXPECT_TRUE(g_particles.importParticle("fx"));
        ParticleEffectPtr effect = g_particles.createEffect("fx");
        // A null effect is passed on, and the caller's ASSERT_TRUE stops the test.
        if (effect) {
            for (const ParticleSystemPtr& system : effect->getSystems())
                system->step();
        }
        return effect;
    }

    static void recordUi(const std::function<void()>& draw)
    {
        // The callback fills the foreground pool; the draw that follows puts the result where
        // screen() can read it.
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, draw, nullptr, Rect(0, 0, WIDTH, HEIGHT), Rect(), Color::alpha);
        g_drawPool.draw();
    }

    std::filesystem::path m_root;
};

// One particle of the given keys that stays at its emitter's position.
std::string still(const std::string& name, const std::string& keys)
{
    return "Particle\n  name: " + name + "\n  velocity: 0\n  acceleration: 0\n  position-radius: 0\n  duration: 10\n" + keys;
}

std::string emitter(const std::string& type, const std::string& position)
{
    // A rate of 0 with a count of 1 gives exactly one particle, at the first step. The leading
    // spaces nest the emitter under the caller's System line.
    return "    Emitter\n      particle-type: " + type + "\n      position: " + position + "\n      burst-count: 1\n      burst-rate: 0\n";
}

} // namespace

TEST_F(ParticleDrawTest, PlainParticlesAreFilledRectanglesAroundTheirPositionFromTheOrigin)
{
    const ParticleEffectPtr effect = stepped("Effect\n  name: fx\n  System\n" + emitter("red", "0 0") + "  System\n" + emitter("blue", "40 20") + still("red", "  size: 10 10\n  colors: red\n") + still("blue", "  size: 6 4\n  colors: blue\n"));
    ASSERT_TRUE(effect);
    recordUi([&] {
        g_drawPool.translate(100, 80);
        effect->render();
    });

    Picture expected = blackScreen();
    expected.fill(Rect(95, 75, 10, 10), Rgba::of(Color::red));
    // The centre is (100 + 40, 80 + 20) = (140, 100); half of 6 by 4 is taken off, giving (137,
    // 98).
    expected.fill(Rect(137, 98, 6, 4), Rgba::of(Color::blue));
    EXPECT_PICTURE(screen(), expected, 1, false);
}

TEST_F(ParticleDrawTest, TexturedParticlesUseTheirCompositionModeForThemselvesOnly)
{
    write("grey.png", pngcraft::still(4, 4, pngcraft::solid(4, 4, 128, 128, 128, 255)));
    const ParticleEffectPtr effect = stepped("Effect\n  name: fx\n  System\n" + emitter("shade", "0 0") + still("shade", "  size: 16 16\n  colors: white\n  texture: grey\n  composition-mode: multiply\n"));
    ASSERT_TRUE(effect);
    recordUi([&] {
        g_drawPool.addFilledRect(Rect(80, 60, 40, 40), Color::red);
        g_drawPool.translate(100, 80);
        effect->render();
        // The translation lasts beyond the effect, so it is undone to place the green rectangle in
        // plain screen coordinates.
        g_drawPool.translate(-100, -80);
        // Half of this overlaps the red square. Multiplied, green over red would turn black, so a
        // leaked composition mode shows up there.
        g_drawPool.addFilledRect(Rect(110, 90, 20, 20), Color::green);
    });

    Picture expected = blackScreen();
    expected.fill(Rect(80, 60, 40, 40), Rgba::of(Color::red));
    // Grey multiplied into red; a normal draw would have left grey.
    expected.fill(Rect(92, 72, 16, 16), { 128, 0, 0, 255 });
    // The next drawing blends normally again.
    expected.fill(Rect(110, 90, 20, 20), Rgba::of(Color::green));
    EXPECT_PICTURE(screen(), expected, 2, false);
}

TEST_F(ParticleDrawTest, EachSystemUpdateAsksTheUiPoolForOneRepaint)
{
    write("fx.ztps", "Effect\n  name: fx\n  System\n" + emitter("dot", "0 0") + "  System\n" + emitter("dot", "5 5") + still("dot", "  size: 2 2\n"));
    ASSERT_TRUE(g_particles.importParticle("fx"));
    const ParticleEffectPtr effect = g_particles.createEffect("fx");
    ASSERT_TRUE(effect);
    const DrawPool& pool = *g_drawPool.get(DrawPoolType::FOREGROUND);
    // Both systems are created in one call, so the first one's clock serves for both.
    const float start = effect->getSystems()[0]->getLastUpdate();

    // What one repaint request costs the pool's last-repaint time.
    int64_t before = pool.getLastRepaint();
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
    // A request moves the last-repaint time backwards, so the cost is before minus after.
    // Measuring it here avoids fixing the amount in the test.
    const int64_t oneRepaint = before - pool.getLastRepaint();
    ASSERT_GT(oneRepaint, 0);

    before = pool.getLastRepaint();
    // 0.01 seconds is shorter than one step, so nothing runs and no repaint may be requested.
    g_particles.poll(start + 0.01f);
    EXPECT_EQ(pool.getLastRepaint(), before);

    // Three steps are due for each of the two systems: still one request each.
    g_particles.poll(start + 0.05f);
    EXPECT_EQ(before - pool.getLastRepaint(), 2 * oneRepaint);
}

// The light view's sources and the texels of its light map, computed without drawing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "client/world/views/lightview.h"
#include "client/world/worlddrawvalues.h"
#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/drawing/drawpoolmanager.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr uint8_t WHITE_LIGHT = 215;

// The centre of cell (column, row) in map-view pixels.
Point cellCenter(int column, int row) { return Point(column * TILE + TILE / 2, row * TILE + TILE / 2); }

class LightViewTest : public ::testing::Test
{
protected:
    LightViewTest()
    {
        newFrame();
        light.resize(Size(5, 5), TILE);
        light.setEnabled(true);
        light.setGlobalLight(Color::black);
    }

    // The light pool, when an earlier test made one, drops a source that repeats the one offered
    // just before in its frame: every case here is a frame of its own.
    static void newFrame()
    {
        if (DrawPool* pool = g_drawPool.get(DrawPoolType::LIGHT))
            pool->getFrameStatus().startFrame();
    }

    // Within one step of each channel: the products are taken in float.
    void expectTexel(int column, int row, std::array<int, 3> rgb, const char* what = "") const
    {
        const uint8_t* p = &light.getPixels()[(size_t(row) * 5 + size_t(column)) * 4];
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i], rgb[i], 1) << what << " cell " << column << "," << row << " channel " << i;
        EXPECT_EQ(p[3], 255);
    }

    LightView light;
};

TEST_F(LightViewTest, PaletteIsTheColourCubeWithoutBlackOrOverflow)
{
    struct Case
    {
        uint8_t index;
        std::array<int, 3> rgb;
    };
    const Case cases[] = {
        { 0, { 0, 0, 0 } },
        { 1, { 0, 0, 51 } },
        { 36, { 51, 0, 0 } },
        { 180, { 255, 0, 0 } },
        { 215, { 255, 255, 255 } },
        { 216, { 0, 0, 0 } },
        { 255, { 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        const Color color = LightView::paletteColor(c.index);
        EXPECT_EQ((std::array<int, 3>{ color.r(), color.g(), color.b() }), c.rgb) << int(c.index);
    }
}

TEST_F(LightViewTest, ASourceFadesWithDistanceInWholeTiles)
{
    struct Case
    {
        const char* what;
        uint8_t intensity;
        int column;
        int row;
        int value;
    };
    const Case cases[] = {
        { "intensity 1 at its centre", 1, 2, 2, 51 },
        { "intensity 1 one tile away", 1, 3, 2, 0 },
        { "intensity 5 at its centre", 5, 2, 2, 255 },
        { "intensity 5 one tile away", 5, 2, 1, 204 },
        // (5 - sqrt 2) * 0.2 of 255.
        { "intensity 5 on the diagonal", 5, 1, 1, 182 },
        { "intensity 5 two tiles away", 5, 4, 2, 153 },
    };
    for (const Case& c : cases) {
        newFrame();
        light.clear();
        light.addLightSource(cellCenter(2, 2), Light{ c.intensity, WHITE_LIGHT });
        light.computeTexels();
        expectTexel(c.column, c.row, { c.value, c.value, c.value }, c.what);
    }
}

TEST_F(LightViewTest, TheBrightestContributionWinsPerChannelOverTheAmbientLight)
{
    light.setGlobalLight(Color(0xFF646464u));
    // Pure red (index 180) and pure blue (index 5) from the two ends of the middle row.
    light.addLightSource(cellCenter(0, 2), Light{ 5, 180 });
    light.addLightSource(cellCenter(4, 2), Light{ 5, 5 });
    light.computeTexels();
    expectTexel(0, 2, { 255, 100, 100 });
    expectTexel(2, 2, { 153, 100, 153 });
    expectTexel(4, 2, { 100, 100, 255 });

    // Black and indexes beyond the palette give no light: every cell keeps the ambient light.
    newFrame();
    light.clear();
    light.addLightSource(cellCenter(2, 2), Light{ 5, 0 });
    light.addLightSource(cellCenter(2, 2), Light{ 5, 216 });
    light.computeTexels();
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 5; ++column)
            expectTexel(column, row, { 100, 100, 100 });
}

TEST_F(LightViewTest, SourcesInARowAtOnePointMerge)
{
    light.addLightSource(cellCenter(0, 0), Light{ 2, 10 });
    light.addLightSource(cellCenter(0, 0), Light{ 4, 10 });
    light.addLightSource(cellCenter(0, 0), Light{ 3, 10 });
    light.addLightSource(cellCenter(0, 0), Light{ 3, 11 });
    light.addLightSource(cellCenter(1, 0), Light{ 1, 11 });
    ASSERT_EQ(light.getSources().size(), 3u);
    EXPECT_EQ(light.getSources()[0].light, (Light{ 4, 10 }));
    EXPECT_EQ(light.getSources()[1].light, (Light{ 3, 11 }));
    EXPECT_EQ(light.getSources()[2].center, cellCenter(1, 0));

    // Nothing without intensity, nothing while the view is off.
    light.clear();
    light.addLightSource(cellCenter(0, 0), Light{ 0, 10 });
    light.setEnabled(false);
    light.addLightSource(cellCenter(0, 0), Light{ 5, 10 });
    EXPECT_THAT(light.getSources(), IsEmpty());
}

TEST_F(LightViewTest, ACoveredCellSeesOnlyTheSourcesOfItsFloorAndAbove)
{
    // A deeper floor's light, then the floor above covers cell (2, 2), then its own light.
    light.addLightSource(cellCenter(2, 2), Light{ 5, WHITE_LIGHT });
    light.setShade(2 * 5 + 2);
    light.addLightSource(cellCenter(0, 0), Light{ 5, 180 });
    // Out of the map: ignored.
    light.setShade(25);
    light.computeTexels();

    // (5 - 2 sqrt 2) * 0.2 of the red light only.
    expectTexel(2, 2, { 110, 0, 0 });
    expectTexel(2, 1, { 204, 204, 204 });

    // A new pass starts with every cell open again.
    newFrame();
    light.clear();
    light.addLightSource(cellCenter(2, 2), Light{ 5, WHITE_LIGHT });
    light.computeTexels();
    expectTexel(2, 2, { 255, 255, 255 });
}

TEST_F(LightViewTest, ResizingKeepsNothingOfTheOldFrame)
{
    light.addLightSource(cellCenter(0, 0), Light{ 5, WHITE_LIGHT });
    light.resize(Size(5, 5), TILE);
    // Unchanged size and tile size: nothing happens.
    EXPECT_EQ(light.getSources().size(), 1u);

    light.resize(Size(7, 3), 64);
    EXPECT_THAT(light.getSources(), IsEmpty());
    EXPECT_EQ(light.getLightMap().size(), 21u);
    light.computeTexels();
    EXPECT_EQ(light.getPixels().size(), 21u * 4);
    EXPECT_EQ(light.getTileSize(), 64);
}

} // namespace

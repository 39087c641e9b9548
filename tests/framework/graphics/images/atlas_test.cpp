// Texture atlas: placement order without OpenGL; admission, borders, reuse of freed regions,
// statistics and the copy into layers on Mesa's software renderer under Xvfb.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/gltestsupport.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/images/textureatlas.h"
#include "framework/graphics/images/textureatlaspacker.h"
#include "framework/graphics/texturetestsupport.h"

namespace {

using FreeRect = TextureAtlasPacker::FreeRect;

// Checks where a texture atlas puts its pictures and what its layers hold afterwards. The packer
// tests need no graphics: they follow free rectangles through their splits by hand, then run
// random requests against a slow reference that searches a plain list. The fixture tests make real
// textures and place them with addTexture, which gives each accepted one a region reached through
// getAtlas with the atlas's own number. A placed region stays disabled until flush copies the
// picture into the layer, so pixels are read back only after a flush. Removal gives the region up
// for later textures, and the statistics text shows the counts per kind of layer.
TEST(AtlasPacker, SmallestFittingAreaThenTopThenLeft)
{
    TextureAtlasPacker packer;
    packer.addFreeRect({ 0, 0, 2048, 2048, 0 });
    EXPECT_EQ(packer.take(16, 16), (FreeRect{ 0, 0, 2048, 2048, 0 }));
    // Both strips have the same area; the one above comes first.
    EXPECT_EQ(packer.take(16, 16), (FreeRect{ 16, 0, 2032, 16, 0 }));
    // The strip shrinks from the left: 2032 × 16 at x = 16 minus a 16 wide request leaves 2016 ×
    // 16 at x = 32. With the smallest area, it is chosen before the lower strip and the corner.
    EXPECT_EQ(packer.take(16, 16), (FreeRect{ 32, 0, 2016, 16, 0 }));
    EXPECT_EQ(packer.freeCount(), 3u); // corner, lower strip, what is left of the upper strip
}

TEST(AtlasPacker, EmptyRectanglesAreNotKeptAndNothingFitsReportsNone)
{
    TextureAtlasPacker packer;
    packer.addFreeRect({ 0, 0, 0, 10, 0 });
    packer.addFreeRect({ 0, 0, 10, -1, 0 });
    EXPECT_EQ(packer.freeCount(), 0u);
    packer.addFreeRect({ 0, 0, 10, 10, 0 });
    // Width and height must each fit. The request's area of 22 is well below the 100 available,
    // yet 11 is wider than 10.
    EXPECT_FALSE(packer.take(11, 2));
    EXPECT_TRUE(packer.take(10, 10));
    EXPECT_EQ(packer.freeCount(), 0u); // an exact fit leaves nothing
    EXPECT_FALSE(packer.take(1, 1));
}

TEST(AtlasPacker, PlacementsNeverOverlapAndStayInside)
{
    TextureAtlasPacker packer;
    packer.addFreeRect({ 0, 0, 256, 256, 0 });
    std::vector<FreeRect> placed;
    // One round asks for 2256 pixels, so all 20 rounds need 45120 of the 65536 there are. A
    // refusal therefore comes from how the free space is cut up, not from a lack of pixels.
    const int sizes[][2] = { { 30, 10 }, { 8, 8 }, { 64, 17 }, { 9, 40 }, { 100, 3 }, { 12, 12 } };
    for (int round = 0; round < 20; ++round) {
        for (const auto& s : sizes) {
            const auto rect = packer.take(s[0], s[1]);
            if (!rect)
                continue;
            // take answers with the whole free rectangle it chose, as it was before the split. The
            // picture occupies only its top left corner, so the size recorded here is the
            // requested one.
            placed.push_back({ rect->x, rect->y, s[0], s[1], rect->layer });
        }
    }
    // Without a fair number of placements the pairwise check below would pass while proving next
    // to nothing.
    ASSERT_GT(placed.size(), 20u);
    for (size_t i = 0; i < placed.size(); ++i) {
        const FreeRect& a = placed[i];
        ASSERT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.width <= 256 && a.y + a.height <= 256);
        for (size_t j = i + 1; j < placed.size(); ++j) {
            const FreeRect& b = placed[j];
            // Right and bottom edges are exclusive, so rectangles that merely touch count as
            // apart: one at x = 0 with width 30 and another at x = 30 do not overlap.
            const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
            ASSERT_TRUE(apart) << i << " overlaps " << j;
        }
    }
}

// The plain reading of the placement rule: of all free rectangles that hold the request, the one
// of the smallest area, then the lowest layer, y and x; guillotine split of the rest.
class ReferencePacker
{
public:
    // Splits that fit exactly in one direction produce strips of zero width or height. Dropping
    // them here lets take add all three remainders without checking, and keeps size comparable
    // with the packer's freeCount.
    void add(const FreeRect& r)
    {
        if (r.width > 0 && r.height > 0)
            m_free.push_back(r);
    }
    std::optional<FreeRect> take(int w, int h)
    {
        auto best = m_free.end();
        for (auto it = m_free.begin(); it != m_free.end(); ++it) {
            if (it->width < w || it->height < h)
                continue;
            // The tuples compare from left to right, so layer, y and x matter only between equal
            // areas. The end iterator is tested first because it must not be dereferenced while
            // nothing has been found.
            if (best == m_free.end() || std::make_tuple(it->area(), it->layer, it->y, it->x) < std::make_tuple(best->area(), best->layer, best->y, best->x))
                best = it;
        }
        if (best == m_free.end())
            return std::nullopt;
        // Copied before the erase, which invalidates the iterator, and before the adds, which may
        // move the list's storage.
        const FreeRect r = *best;
        m_free.erase(best);
        // The remainders are the strip to the right at the request's height, the strip below at
        // its width, and the corner. Taking 4 × 3 from 10 × 10 leaves 6 × 3, 4 × 7 and 6 × 7: 18 +
        // 28 + 42 plus the 12 taken make 100 again.
        add({ r.x + w, r.y, r.width - w, h, r.layer });
        add({ r.x, r.y + h, w, r.height - h, r.layer });
        add({ r.x + w, r.y + h, r.width - w, r.height - h, r.layer });
        return r;
    }
    size_t size() const { return m_free.size(); }

private:
    std::vector<FreeRect> m_free;
};

TEST(AtlasPacker, ChoosesExactlyWhatThePlacementRuleChooses)
{
    // A fixed seed repeats the same requests on each run with the same standard library, so a
    // reported request number can be found again.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> side(1, 90);
    TextureAtlasPacker packer;
    ReferencePacker reference;
    int layers = 0;
    packer.addFreeRect({ 0, 0, 512, 512, layers });
    // The number is raised only here, after the packer got its rectangle, so both sides hold the
    // same layer number. The refill in the loop follows the same order.
    reference.add({ 0, 0, 512, 512, layers++ });
    for (int i = 0; i < 3000; ++i) {
        // Every third request is square; the others draw their two sides independently.
        const int w = side(random), h = (i % 3 == 0) ? w : side(random);
        auto got = packer.take(w, h);
        auto expected = reference.take(w, h);
        ASSERT_EQ(got.has_value(), expected.has_value()) << i;
        if (!got) {
            // Both refused, so both get an empty layer and the request is repeated. It must
            // succeed now, since no side exceeds 90 and the new layer is 512 × 512.
            packer.addFreeRect({ 0, 0, 512, 512, layers });
            reference.add({ 0, 0, 512, 512, layers++ });
            got = packer.take(w, h);
            expected = reference.take(w, h);
        }
        ASSERT_TRUE(got && expected) << i;
        ASSERT_EQ(*got, *expected) << "request " << i << ": " << w << "x" << h;
        // Equal answers do not prove equal splits. Comparing the number of free rectangles after
        // each request shows a differing split at once, before it leads to a different choice
        // later.
        ASSERT_EQ(packer.freeCount(), reference.size()) << i;
    }
    // At least three refills must have happened, so free rectangles came from several layers and
    // the layer had its place in the comparison.
    EXPECT_GT(layers, 3);
}

class AtlasGl : public GlTest
{
protected:
    static std::vector<uint8_t> readBack(uint32_t id, int width, int height) { return imagetest::readBack(id, width, height); }

    // Makes an opaque texture that may enter an atlas. Colour bytes count up from the seed and
    // wrap at 256, so with seed 50 byte 206 becomes 0. Different seeds give pictures of the same
    // size different contents, which lets a mixed-up copy be noticed.
    static TexturePtr texture(int width, int height, bool smooth = false, uint8_t seed = 0)
    {
        auto image = std::make_shared<Image>(Size(width, height), 4);
        for (size_t i = 0; i < image->getPixels().size(); ++i)
            image->getPixels()[i] = (i % 4 == 3) ? 255 : uint8_t(i + seed);
        auto result = std::make_shared<Texture>(image);
        result->setSmooth(smooth);
        result->allowAtlasCache();
        result->create();
        return result;
    }
};

TEST_F(AtlasGl, AdmissionBySizeAndArea)
{
    TextureAtlas small(1, 32, true);
    EXPECT_FALSE(small.canAdd(*texture(7, 7)));
    EXPECT_TRUE(small.canAdd(*texture(8, 8)));
    EXPECT_TRUE(small.canAdd(*texture(18, 18)));  // 324 ≤ 358
    EXPECT_FALSE(small.canAdd(*texture(19, 19))); // 361 > 358
    // Its 264 pixels are within the area limit, but 33 is wider than the 32 pixel layer.
    EXPECT_FALSE(small.canAdd(*texture(33, 8)));
    // A smooth texture needs its border too: 15 + 4 = 19.
    EXPECT_FALSE(small.canAdd(*texture(15, 15, true)));
    // The border counts towards the minimum as well: 4 + 4 = 8 on each side, the smallest size
    // accepted above.
    EXPECT_TRUE(small.canAdd(*texture(4, 4, true)));
}

TEST_F(AtlasGl, PlacementBorderAndStatistics)
{
    TextureAtlas atlas(1, 2048, true);
    EXPECT_EQ(atlas.getStats(), "size=2048x2048 cached=0 | nearest:layers=1 textures=0 free=1 inactive=0 | "
                                "linear:layers=1 textures=0 free=1 inactive=0");
    // The last argument decides whether there are layers for smooth textures; without it the
    // linear part reports no layer at all.
    TextureAtlas map(0, 2048, false);
    EXPECT_EQ(map.getStats(), "size=2048x2048 cached=0 | nearest:layers=1 textures=0 free=1 inactive=0 | "
                              "linear:layers=0 textures=0 free=0 inactive=0");

    const TexturePtr a = texture(16, 16), b = texture(16, 16), smooth = texture(30, 30, true);
    atlas.addTexture(a);
    atlas.addTexture(b);
    atlas.addTexture(smooth);
    ASSERT_TRUE(a->getAtlas(1) && b->getAtlas(1) && smooth->getAtlas(1));
    EXPECT_EQ(std::make_pair(a->getAtlas(1)->x, a->getAtlas(1)->y), std::make_pair(int16_t(0), int16_t(0)));
    EXPECT_EQ(std::make_pair(b->getAtlas(1)->x, b->getAtlas(1)->y), std::make_pair(int16_t(16), int16_t(0)));
    // 34 × 34 taken from the linear layer's corner; the picture starts 2 pixels in.
    EXPECT_EQ(std::make_pair(smooth->getAtlas(1)->x, smooth->getAtlas(1)->y), std::make_pair(int16_t(2), int16_t(2)));
    EXPECT_EQ(a->getAtlas(1)->textureId, a->getId());
    // Placing only reserves the space. The region is enabled by the copy, and no flush has run
    // yet.
    EXPECT_FALSE(a->getAtlas(1)->isEnabled());
    // Two 16 × 16 pictures leave the corner, the lower strip and the rest of the upper strip free,
    // hence 3. The single smooth one leaves its right strip, lower strip and corner, also 3.
    EXPECT_EQ(atlas.getStats(), "size=2048x2048 cached=3 | nearest:layers=1 textures=2 free=3 inactive=0 | "
                                "linear:layers=1 textures=1 free=3 inactive=0");

    // Textures that fail the size test are drawn directly.
    atlas.addTexture(texture(7, 7));
    EXPECT_NE(atlas.getStats().find("cached=3"), std::string::npos);
}

TEST_F(AtlasGl, LayerTextureIsMadeByTheFirstPlacementInIt)
{
    TextureAtlas atlas(1, 128, true);
    EXPECT_EQ(atlas.getTextureBytes(), 0u);
    // Refused textures make nothing.
    atlas.addTexture(texture(7, 7));
    EXPECT_EQ(atlas.getTextureBytes(), 0u);

    const TexturePtr sharp = texture(16, 16, false, 7);
    atlas.addTexture(sharp);
    EXPECT_EQ(atlas.getTextureBytes(), 128u * 128 * 4);
    const TexturePtr second = texture(16, 16, false, 9);
    atlas.addTexture(second);
    EXPECT_EQ(atlas.getTextureBytes(), 128u * 128 * 4);
    const TexturePtr smooth = texture(16, 16, true);
    atlas.addTexture(smooth);
    // The smooth texture goes to a linear layer, whose first placement makes a second layer
    // texture of 65536 bytes.
    EXPECT_EQ(atlas.getTextureBytes(), 2u * 128 * 128 * 4);

    const AtlasRegion* region = sharp->getAtlas(1);
    ASSERT_TRUE(region && region->atlasTexture);
    EXPECT_EQ(region->atlasTexture, second->getAtlas(1)->atlasTexture);
    EXPECT_NE(region->atlasTexture, smooth->getAtlas(1)->atlasTexture);
    EXPECT_EQ(region->atlasTexture->getSize(), Size(128, 128));

    // The texture made on the way through a draw holds the copy like one made up front.
    atlas.flush();
    ASSERT_TRUE(region->isEnabled());
    const std::vector<uint8_t> layer = readBack(region->atlasTexture->getId(), 128, 128);
    const std::vector<uint8_t> pixels = readBack(sharp->getId(), 16, 16);
    // The layer is read back with its bottom row first, the source with its top row first. A
    // region at y = 0 therefore begins in row 127 of the layer's bytes, and rows count down from
    // there.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(std::memcmp(&layer[(size_t(127 - region->y - y) * 128 + region->x + x) * 4], &pixels[(size_t(y) * 16 + x) * 4], 4), 0)
                << x << "," << y;
}

TEST_F(AtlasGl, FreedRegionIsReusedOnlyBySameSizeAndKind)
{
    TextureAtlas atlas(1, 256, true);
    const TexturePtr first = texture(16, 16);
    atlas.addTexture(first);
    atlas.flush();
    // The pointer is kept across the removal: the atlas holds on to the region object, and the
    // checks below compare later placements with it.
    AtlasRegion* region = first->getAtlas(1);
    ASSERT_TRUE(region && region->isEnabled());
    // Drawings kept from earlier frames hold regions only while the generation stays.
    const uint64_t generation = atlas.getGeneration();
    EXPECT_NE(TextureAtlas(1, 256, true).getGeneration(), generation) << "another atlas";

    atlas.removeTexture(first->getId(), false);
    EXPECT_NE(atlas.getGeneration(), generation);
    const uint64_t afterRemoval = atlas.getGeneration();
    atlas.removeTexture(first->getId(), false);
    EXPECT_EQ(atlas.getGeneration(), afterRemoval) << "nothing was removed";
    EXPECT_FALSE(region->isEnabled());
    EXPECT_EQ(first->getAtlas(1), nullptr);
    EXPECT_NE(atlas.getStats().find("inactive=1"), std::string::npos);

    // One pixel more in height is enough to rule the freed region out, and so is the other kind at
    // the same size.
    const TexturePtr otherSize = texture(16, 17);
    const TexturePtr otherKind = texture(16, 16, true);
    atlas.addTexture(otherSize);
    atlas.addTexture(otherKind);
    EXPECT_NE(otherSize->getAtlas(1), region);
    EXPECT_NE(otherKind->getAtlas(1), region);

    const TexturePtr second = texture(16, 16, false, 99);
    atlas.addTexture(second);
    EXPECT_EQ(second->getAtlas(1), region);
    EXPECT_EQ(region->textureId, second->getId());
    EXPECT_FALSE(region->isEnabled()); // waits for its copy

    // Placed again, the first texture gets a region of its own.
    atlas.addTexture(first);
    // Its old region now belongs to the second texture, so returning to the atlas must not take it
    // back.
    EXPECT_NE(first->getAtlas(1), region);
    EXPECT_NE(first->getAtlas(1), nullptr);
}

TEST_F(AtlasGl, RemovalUsesTheKindTheRegionLiesIn)
{
    TextureAtlas atlas(1, 256, true);
    const TexturePtr sharp = texture(16, 16);
    atlas.addTexture(sharp);
    atlas.removeTexture(sharp->getId(), true); // wrong kind given
    const TexturePtr smooth = texture(16, 16, true);
    atlas.addTexture(smooth);
    ASSERT_NE(smooth->getAtlas(1), nullptr);
    // Nearest regions start at the free rectangle's own corner, here 0, while linear ones start 2
    // pixels in. The x alone thus tells which kind was handed out.
    EXPECT_EQ(smooth->getAtlas(1)->x, 2); // a fresh linear region, not the nearest one
}

TEST_F(AtlasGl, RemovedBeforeItsCopyIsNotCopied)
{
    TextureAtlas atlas(1, 256, false);
    const TexturePtr t = texture(16, 16);
    atlas.addTexture(t);
    // Fetched before the removal, after which the texture no longer leads to its region.
    AtlasRegion* region = t->getAtlas(1);
    atlas.removeTexture(t->getId(), false);
    atlas.flush();
    EXPECT_FALSE(region->isEnabled());
    EXPECT_NE(atlas.getStats().find("textures=0"), std::string::npos);
}

TEST_F(AtlasGl, CopiedPixelsAndRepeatedEdgeBorder)
{
    TextureAtlas atlas(1, 128, true);
    const TexturePtr sharp = texture(9, 8);
    const TexturePtr smooth = texture(10, 8, true, 50);
    const TexturePtr big = texture(40, 40); // second texture in the nearest layer
    atlas.addTexture(sharp);
    atlas.addTexture(big);
    atlas.addTexture(smooth);
    // One flush copies all three pictures, two of them into the same nearest layer.
    atlas.flush();
    ASSERT_TRUE(sharp->getAtlas(1)->isEnabled() && smooth->getAtlas(1)->isEnabled());

    const std::vector<uint8_t> sharpPixels = readBack(sharp->getId(), 9, 8);
    const std::vector<uint8_t> smoothPixels = readBack(smooth->getId(), 10, 8);
    const AtlasRegion* sr = sharp->getAtlas(1);
    const AtlasRegion* lr = smooth->getAtlas(1);
    const std::vector<uint8_t> nearestLayer = readBack(sr->atlasTexture->getId(), 128, 128);
    const std::vector<uint8_t> linearLayer = readBack(lr->atlasTexture->getId(), 128, 128);

    // Framebuffer textures are stored bottom-up; the region's y counts from the top.
    auto layerPixel = [](const std::vector<uint8_t>& layer, int x, int y) {
        const uint8_t* p = &layer[(size_t(127 - y) * 128 + x) * 4];
        return std::array<uint8_t, 4>{ p[0], p[1], p[2], p[3] };
    };
    auto texturePixel = [](const std::vector<uint8_t>& pixels, int width, int x, int y) {
        const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
        return std::array<uint8_t, 4>{ p[0], p[1], p[2], p[3] };
    };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ(layerPixel(nearestLayer, sr->x + x, sr->y + y), texturePixel(sharpPixels, 9, x, y)) << x << "," << y;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(layerPixel(linearLayer, lr->x + x, lr->y + y), texturePixel(smoothPixels, 10, x, y)) << x << "," << y;
    // The border repeats the edge pixels.
    EXPECT_EQ(layerPixel(linearLayer, lr->x - 2, lr->y + 3), texturePixel(smoothPixels, 10, 0, 3));
    // The picture is 10 wide, so columns 10 and 11 past its start form the right border. The outer
    // one must still repeat column 9.
    EXPECT_EQ(layerPixel(linearLayer, lr->x + 11, lr->y + 7), texturePixel(smoothPixels, 10, 9, 7));
    EXPECT_EQ(layerPixel(linearLayer, lr->x + 4, lr->y - 1), texturePixel(smoothPixels, 10, 4, 0));
}

TEST_F(AtlasGl, FullLayerOpensANewOne)
{
    TextureAtlas atlas(1, 64, false);
    std::vector<TexturePtr> textures;
    // The first 32 × 32 picture splits the 64 × 64 layer into three more squares of that size,
    // which the next three fill exactly. The fifth finds nothing free and needs layer 1.
    for (int i = 0; i < 5; ++i) {
        textures.push_back(texture(32, 32));
        atlas.addTexture(textures.back());
    }
    EXPECT_NE(atlas.getStats().find("nearest:layers=2"), std::string::npos) << atlas.getStats();
    EXPECT_EQ(textures[4]->getAtlas(1)->layer, 1);
    EXPECT_NE(textures[4]->getAtlas(1)->atlasTexture, textures[0]->getAtlas(1)->atlasTexture);
}

TEST_F(AtlasGl, SizeIsLimitedByTheConfiguredMaximum)
{
    TextureAtlas::setMaxAtlasSize(64);
    TextureAtlas atlas(0, 2048, false);
    // The limit is shared by all atlases, so it is put back for later tests. The atlas keeps the
    // 64 it was constructed under.
    TextureAtlas::setMaxAtlasSize(TextureAtlas::DEFAULT_MAX_ATLAS_SIZE);
    EXPECT_EQ(atlas.getWidth(), 64);
    EXPECT_EQ(atlas.getHeight(), 64);
}

}

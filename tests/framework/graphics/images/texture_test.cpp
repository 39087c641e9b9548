// Textures and animated textures: size checks and shared matrices without OpenGL, uploads,
// parameters and deletion on Mesa's software renderer under Xvfb.
#include <gtest/gtest.h>

#include <thread>

#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/core/stats.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/gltestsupport.h"
#include "framework/graphics/images/animatedtexture.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/images/textureatlas.h"
#include "support/logcapture.h"
#include "framework/graphics/texturetestsupport.h"

namespace {

using testlog::LogCapture;
using imagetest::MaxTextureSize;
using imagetest::readBack;
using imagetest::textureParameter;

// Byte i is i * 7 + seed modulo 256. As 7 is odd, any 256 neighbouring bytes are all different, so
// shifted rows or swapped channels show up in a comparison. Different seeds give different
// pictures of the same size.
ImagePtr patternImage(int width, int height, int bpp = 4, uint8_t seed = 0)
{
    auto image = std::make_shared<Image>(Size(width, height), bpp);
    for (size_t i = 0; i < image->getPixels().size(); ++i)
        image->getPixels()[i] = uint8_t(i * 7 + seed);
    return image;
}

void ensureMainDispatcher()
{
    // The dispatcher is set up once per process, however many tests ask for it.
    static bool done = false;
    if (!done) {
        g_mainDispatcher.init(1);
        done = true;
    }
}

class TextureSizes : public ::testing::Test
{
protected:
    // Sets the size limit to 8192 for the length of each test, so the size checks give the same
    // result without an OpenGL context to ask.
    MaxTextureSize m_maxTextureSize{ 8192 };
};

TEST_F(TextureSizes, EqualSizesShareAMatrixAndUpsideDownGetsItsOwn)
{
    auto a = std::make_shared<Texture>(patternImage(32, 32));
    auto b = std::make_shared<Texture>(patternImage(32, 32));
    auto other = std::make_shared<Texture>(patternImage(32, 16));
    EXPECT_EQ(a->getMatrixIndex(), b->getMatrixIndex());
    EXPECT_NE(a->getMatrixIndex(), other->getMatrixIndex());

    // The shared matrix must not be altered in place, as a still uses it. Flipping moves b to
    // another index.
    b->setUpsideDown(true);
    EXPECT_NE(a->getMatrixIndex(), b->getMatrixIndex());

    const Matrix3* normal = Texture::getTextureMatrix(a->getMatrixIndex());
    const Matrix3* flipped = Texture::getTextureMatrix(b->getMatrixIndex());
    ASSERT_TRUE(normal && flipped);
    // The matrix turns pixel positions into the 0 to 1 range of texture coordinates, so 32 pixels
    // give a factor of 1/32.
    EXPECT_FLOAT_EQ((*normal)(0, 0), 1.0f / 32);
    EXPECT_FLOAT_EQ((*normal)(1, 1), 1.0f / 32);
    EXPECT_FLOAT_EQ((*normal)(2, 1), 0.0f);
    EXPECT_FLOAT_EQ((*flipped)(1, 1), -1.0f / 32);
    // The flipped matrix computes 1 - y / 32: row 0 maps to 1 and row 32 to 0. The offset has to
    // go with the negative scale, or coordinates would leave the range.
    EXPECT_FLOAT_EQ((*flipped)(2, 1), 1.0f);
    // The count is the first index past the end, and looking it up must give null instead of
    // reading beyond the table.
    EXPECT_EQ(Texture::getTextureMatrix(uint16_t(Texture::getTextureMatrixCount())), nullptr);
}

TEST_F(TextureSizes, OversizedTextureStaysBlankWithTheMessage)
{
    LogCapture log;
    // Only the width exceeds the limit, which is enough. The size of (-1, -1) marks the texture as
    // having no usable picture.
    auto texture = std::make_shared<Texture>(patternImage(9000, 10));
    EXPECT_EQ(texture->getSize(), Size(-1, -1));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "Loading texture with size 9000x10 failed, the maximum size allowed by the graphics card is "
                              "8192x8192, to prevent crashes the texture will be displayed as a blank texture");
}

TEST_F(TextureSizes, IdentityHashAndCounters)
{
    // The counters run on across tests, so only the differences are meaningful.
    const uint32_t createdBefore = g_stats.getCounter(Stats::TexturesCreated);
    const uint32_t destroyedBefore = g_stats.getCounter(Stats::TexturesDestroyed);
    {
        auto first = std::make_shared<Texture>(patternImage(4, 4));
        auto second = std::make_shared<Texture>();
        // Relies on no other texture being created between the two lines above.
        EXPECT_EQ(second->getUniqueId(), first->getUniqueId() + 1);
        EXPECT_GE(first->getUniqueId(), Texture::FIRST_UNIQUE_ID);
        EXPECT_EQ(first->getId(), 0u);
        // Until an OpenGL name exists, the hash is derived from the unique id by a multiplication
        // that wraps at 64 bits and an exclusive or with the upper bits.
        const uint64_t x = uint64_t(first->getUniqueId()) * 0xff51afd7ed558ccdULL;
        EXPECT_EQ(first->getHash(), x ^ (x >> 33));
        EXPECT_NE(first->getHash(), second->getHash());
        EXPECT_TRUE(first->hasPendingImage());
    }
    // Read after the inner scope has ended, because both textures have to be destroyed by then.
    EXPECT_EQ(g_stats.getCounter(Stats::TexturesCreated) - createdBefore, 2u);
    EXPECT_EQ(g_stats.getCounter(Stats::TexturesDestroyed) - destroyedBefore, 2u);
}

TEST_F(TextureSizes, FlagsWithoutAnOpenGLObject)
{
    auto texture = std::make_shared<Texture>(patternImage(4, 4), true, true);
    EXPECT_TRUE(texture->hasFlag(Texture::TEXTURE_BUILD_MIPMAPS));
    EXPECT_TRUE(texture->hasFlag(Texture::TEXTURE_COMPRESS));
    // With no OpenGL object yet, the setters can only record the choice, which has to be readable
    // at once.
    texture->setSmooth(true);
    texture->setRepeat(true);
    EXPECT_TRUE(texture->isSmooth());
    EXPECT_TRUE(texture->isRepeat());
    // Atlas caching keeps the smoothing the texture had.
    texture->allowAtlasCache();
    EXPECT_TRUE(texture->canCacheInAtlas());
    EXPECT_TRUE(texture->isSmooth());
}

class TextureGl : public GlTest
{ };

TEST_F(TextureGl, UploadAtFirstCreateAndHashFollowsTheName)
{
    const ImagePtr image = patternImage(5, 3);
    // Copied before the upload, so the comparison does not depend on what create() does with the
    // image.
    const std::vector<uint8_t> expected = image->getPixels();
    auto texture = std::make_shared<Texture>(image);
    const uint64_t before = texture->getHash();
    EXPECT_EQ(texture->getId(), 0u);

    texture->create();
    ASSERT_NE(texture->getId(), 0u);
    EXPECT_FALSE(texture->hasPendingImage());
    // From here on the hash comes from the OpenGL name. A hash kept from before create() no longer
    // matches the texture.
    EXPECT_EQ(texture->getHash(), Texture::hashOf(texture->getId()));
    EXPECT_NE(texture->getHash(), before);
    EXPECT_EQ(readBack(texture->getId(), 5, 3), expected);

    // A second create without a pending image keeps the object.
    const uint32_t id = texture->getId();
    texture->create();
    EXPECT_EQ(texture->getId(), id);
}

TEST_F(TextureGl, UnpaddedRowsOfEveryChannelCount)
{
    // Rows of 3 × 3 bytes are not 4-byte aligned.
    const ImagePtr rgb = patternImage(3, 2, 3);
    auto texture = std::make_shared<Texture>(rgb);
    texture->create();
    // The read-back has four channels and the source three. Pixel 3, the first of the second row,
    // is at byte 12 here and at byte 9 in the source; with OpenGL's default 4-byte row alignment
    // the upload would have read it from byte 12.
    const std::vector<uint8_t> back = readBack(texture->getId(), 3, 2);
    for (int i = 0; i < 6; ++i) {
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(back[i * 4 + c], rgb->getPixels()[i * 3 + c]) << i;
        ASSERT_EQ(back[i * 4 + 3], 255);
    }
}

TEST_F(TextureGl, SizedTextureExistsAtOnceAndBindingIsRestored)
{
    // Plays the part of a texture that the painter has bound. Creating textures and setting
    // parameters need a binding of their own and must put this one back, or later drawing would
    // use the wrong texture.
    GLuint painterBinding = 0;
    glGenTextures(1, &painterBinding);
    glBindTexture(GL_TEXTURE_2D, painterBinding);

    // Built from a size instead of an image, the texture gets its OpenGL object in the
    // constructor, so the setters below act on it directly.
    auto texture = std::make_shared<Texture>(Size(16, 8));
    EXPECT_NE(texture->getId(), 0u);
    texture->setSmooth(true);
    EXPECT_EQ(textureParameter(texture->getId(), GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(textureParameter(texture->getId(), GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    texture->setRepeat(true);
    EXPECT_EQ(textureParameter(texture->getId(), GL_TEXTURE_WRAP_S), GL_REPEAT);

    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), painterBinding);
    glDeleteTextures(1, &painterBinding);
}

TEST_F(TextureGl, MipmapChainAndHardwareMipmaps)
{
    auto chain = std::make_shared<Texture>(patternImage(8, 4), true);
    chain->create();
    EXPECT_EQ(imagetest::levelWidth(chain->getId(), 3), 1); // 8×4, 4×2, 2×1, 1×1
    EXPECT_TRUE(chain->hasFlag(Texture::TEXTURE_BUILD_MIPMAPS));

    auto texture = std::make_shared<Texture>(patternImage(8, 8));
    texture->create();
    // Smoothing combined with mipmaps selects the filter that interpolates between levels as well;
    // smoothing alone would give GL_LINEAR.
    texture->setSmooth(true);
    texture->buildHardwareMipmaps();
    EXPECT_TRUE(texture->hasMipmaps());
    EXPECT_EQ(textureParameter(texture->getId(), GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
}

TEST_F(TextureGl, OversizedTextureGetsANameWithoutPixels)
{
    // A limit of 16 replaces the real one for this test, so a 32-pixel-wide image is already too
    // large.
    const MaxTextureSize limit(16);
    LogCapture log;
    auto texture = std::make_shared<Texture>(patternImage(32, 4));
    texture->create();
    EXPECT_NE(texture->getId(), 0u);
    EXPECT_EQ(texture->getSize(), Size(-1, -1));
    // Level 0 has width 0: the name is valid to bind, but no storage was ever given to it.
    EXPECT_EQ(imagetest::levelWidth(texture->getId(), 0), 0);
    EXPECT_EQ(log.lines().size(), 2u); // at construction and again at the upload
}

TEST_F(TextureGl, DeletionIsPostedToTheMainThread)
{
    ensureMainDispatcher();
    auto here = std::make_shared<Texture>(Size(4, 4));
    const GLuint hereId = here->getId();
    // Drops the last reference on the main thread, where the name can be deleted at once.
    here.reset();
    EXPECT_FALSE(glIsTexture(hereId));

    auto there = std::make_shared<Texture>(Size(4, 4));
    const GLuint thereId = there->getId();
    // The pointer is moved into the thread so that its last reference ends there; a copy left
    // behind would delay the destruction. Joining first makes the check below see the finished
    // state: the name still exists until the main dispatcher runs the posted deletion.
    std::thread([texture = std::move(there)]() mutable { texture.reset(); }).join();
    EXPECT_TRUE(glIsTexture(thereId));
    g_mainDispatcher.poll();
    EXPECT_FALSE(glIsTexture(thereId));

    // After graphics shut-down nothing is posted.
    auto late = std::make_shared<Texture>(Size(4, 4));
    const GLuint lateId = late->getId();
    g_graphics.terminate();
    late.reset();
    // Queried before graphics is started again, and the name is then deleted by hand because the
    // destroyed texture left it behind.
    const bool kept = glIsTexture(lateId);
    g_graphics.init();
    EXPECT_TRUE(kept);
    glDeleteTextures(1, &lateId);
}

TEST_F(TextureGl, AtlasCacheableTextureLeavesTheAtlasInsteadOfChangingFilters)
{
    auto atlas = std::make_shared<TextureAtlas>(1, 256, true);
    g_drawPool.init(atlas, atlas);

    auto texture = std::make_shared<Texture>(patternImage(16, 16));
    texture->allowAtlasCache();
    texture->create();
    atlas->addTexture(texture);
    ASSERT_NE(texture->getAtlas(1), nullptr);

    // Changing the filter of a cached texture has to take it out of the atlas, since its copy
    // there was placed for the old one. The texture's own OpenGL filter stays at nearest, as the
    // last check shows.
    texture->setSmooth(true);
    EXPECT_EQ(texture->getAtlas(1), nullptr);
    EXPECT_NE(atlas->getStats().find("cached=0"), std::string::npos) << atlas->getStats();
    EXPECT_EQ(textureParameter(texture->getId(), GL_TEXTURE_MIN_FILTER), GL_NEAREST);

    // Placed again, now in the linear layers.
    atlas->addTexture(texture);
    ASSERT_NE(texture->getAtlas(1), nullptr);
    EXPECT_EQ(texture->getAtlas(1)->x, 2);
}

TEST_F(TextureGl, AtlasRegionOnlyWhileRecordingAReadyRegion)
{
    auto atlas = std::make_shared<TextureAtlas>(1, 256, false);
    // The foreground pool gets the atlas and the map pool none, which the last recording below
    // depends on.
    g_drawPool.init(nullptr, atlas);
    auto texture = std::make_shared<Texture>(patternImage(16, 16));
    texture->allowAtlasCache();
    texture->create();
    atlas->addTexture(texture);

    // A non-null marker that is never dereferenced. Finding null afterwards proves that the
    // callback ran and stored that result.
    const AtlasRegion* seen = reinterpret_cast<const AtlasRegion*>(1);
    // The region is asked for inside the callback, because only there is a pool current.
    auto record = [&](DrawPoolType type) { g_drawPool.preDraw(type, [&] { seen = texture->getAtlasRegion(); }); };

    EXPECT_EQ(texture->getAtlasRegion(), nullptr); // no pool is current
    record(DrawPoolType::FOREGROUND);
    EXPECT_EQ(seen, nullptr); // not copied yet
    // Adding a texture merely reserves its place; the region counts as ready once flush() has
    // copied the pixels.
    atlas->flush();
    record(DrawPoolType::FOREGROUND);
    EXPECT_EQ(seen, texture->getAtlas(1));
    record(DrawPoolType::MAP); // no atlas on this pool
    EXPECT_EQ(seen, nullptr);
}

class AnimatedTextureGl : public GlTest
{
protected:
    // Builds one frame per delay, each with its index as seed so that no two look alike, and
    // uploads them, because the tests compare OpenGL names.
    std::shared_ptr<AnimatedTexture> make(std::vector<uint16_t> delays, uint16_t loops)
    {
        std::vector<ImagePtr> frames;
        for (size_t i = 0; i < delays.size(); ++i)
            frames.push_back(patternImage(4, 4, 4, uint8_t(i)));
        auto texture = std::make_shared<AnimatedTexture>(Size(4, 4), frames, delays, loops);
        texture->create();
        return texture;
    }
};

TEST_F(AnimatedTextureGl, PlaysItsPassesAndStopsOnTheFirstFrame)
{
    const int64_t t0 = g_clock.millis();
    auto texture = make({ 100, 200 }, 2);
    const uint32_t frame0 = texture->getFrames()[0]->getId();
    const uint32_t frame1 = texture->getFrames()[1]->getId();
    ASSERT_TRUE(frame0 && frame1);

    struct Step
    {
        int64_t at;
        uint32_t frame;
        uint32_t loops;
    };
    // One pass takes 100 + 200 = 300 ms. A frame ends exactly at its delay: 99 is still frame 0
    // and 100 is frame 1. At 300 the first pass is complete, at 600 the second, and from then on
    // the animation rests on frame 0, even at 5000.
    const Step steps[] = { { 0, 0, 0 }, { 99, 0, 0 }, { 100, 1, 0 }, { 299, 1, 0 }, { 300, 0, 1 },
        { 400, 1, 1 }, { 600, 0, 2 }, { 5000, 0, 2 } };
    for (const Step& step : steps) {
        // Times are passed in, so the test need not wait, but they must not go backwards.
        texture->update(t0 + step.at);
        EXPECT_EQ(texture->getCurrentFrame(), step.frame) << step.at;
        EXPECT_EQ(texture->getLoopsDone(), step.loops) << step.at;
        EXPECT_EQ(texture->getId(), step.frame == 0 ? frame0 : frame1) << step.at;
        EXPECT_EQ(texture->getHash(), Texture::hashOf(texture->getId()));
    }
    EXPECT_FALSE(texture->isRunning());
}

TEST_F(AnimatedTextureGl, CallerOwnedPositionNeverStops)
{
    auto texture = make({ 50, 50 }, 1);
    // Index and timer belong to the caller, so several users can show the same texture at
    // different positions. The texture's limit of one pass does not apply to them.
    uint32_t index = 0;
    TextureTimer timer;
    const int64_t t0 = timer.startTicks();
    std::vector<uint32_t> seen;
    // Samples seven moments, 0 to 300 in steps of 50, which covers three full passes.
    for (int64_t t = 0; t <= 300; t += 50)
        seen.push_back(texture->get(index, timer, t0 + t) == texture->getFrames()[1] ? 1 : 0);
    EXPECT_EQ(seen, (std::vector<uint32_t>{ 0, 1, 0, 1, 0, 1, 0 }));
}

TEST_F(AnimatedTextureGl, FramesFollowSettingsAndOwnTheirNames)
{
    auto texture = make({ 10, 10, 10 }, 0);
    texture->setSmooth(true);
    for (const TexturePtr& frame : texture->getFrames())
        EXPECT_EQ(textureParameter(frame->getId(), GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    texture->allowAtlasCache();
    // The animated texture as a whole stays out of the atlas; the permission is handed on to its
    // frames, which can be cached one by one.
    EXPECT_FALSE(texture->canCacheInAtlas());
    EXPECT_TRUE(texture->getFrames()[0]->canCacheInAtlas());

    // Noted before the texture goes away, as the frames cannot be asked afterwards.
    std::vector<GLuint> names;
    for (const TexturePtr& frame : texture->getFrames())
        names.push_back(frame->getId());
    // After an update the animated texture reports the name of one of its frames as its own.
    // Destroying it must still leave the deletion of that name to the frame that owns it.
    texture->update(g_clock.millis());
    texture.reset();
    for (GLuint name : names)
        EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}

// Widget image and icon: the setters, the image style reader, the image source, the cached
// image coordinates and their geometry (fixed ratio, tiling, nine-patch).
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include <physfs.h>

#include "framework/core/coordsbuffer.h"
#include "framework/core/crypt.h"
#include "framework/core/exception.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/images/texturemanager.h"
#include "framework/graphics/pngcraft.h"
#include "framework/resources/resourcemanager.h"
#include "framework/ui/uifixture.h"
#include "framework/ztml/ztmlnode.h"

namespace {

// Opens the drawing and caching internals that the checks look at.
class ImageWidget : public UIWidget
{
public:
    using UIWidget::drawImage;
    using UIWidget::parseImageStyle;

    // An invalid rectangle here is how the tests recognise a dropped cache; a valid one means that
    // a draw has built coordinates since the last reset.
    const Rect& cachedScreenRect() const { return m_imageCachedScreenCoords; }
    // May be null before the first build, so drawnQuads checks it before reading.
    const CoordsBufferPtr& imageCoords() const { return m_imageCoordsBuffer; }
    const TexturePtr& imageTexture() const { return m_imageTexture; }
    const TexturePtr& iconTexture() const { return m_iconTexture; }
    // Puts a texture in place without queueing a load, so that a test can tell whether a later
    // load touched it.
    void setIconTextureDirectly(const TexturePtr& texture) { m_iconTexture = texture; }
    // A change that bypasses the setters, so that only a rebuild can show it.
    void setClipWithoutReset(const Rect& clip) { m_imageClipRect = clip; }
};

// One drawn rectangle: the pixels it covers on the screen and the texels it takes them from. Tests
// compare whole vectors of these, so the drawing order counts as well as the values.
struct Quad
{
    Rect dest;
    Rect src;
    bool operator==(const Quad&) const = default;
};

// GoogleTest finds this operator by argument lookup and prints quads with it when a comparison
// fails. The edges are inclusive: Rect(0, 0, 16, 16) prints as (0, 0, 15, 15).
std::ostream& operator<<(std::ostream& out, const Quad& quad)
{
    const auto edges = [&](const Rect& r) { out << '(' << r.left() << ", " << r.top() << ", " << r.right() << ", " << r.bottom() << ')'; };
    edges(quad.dest);
    out << " <- ";
    edges(quad.src);
    return out;
}

// The rectangles of the buffer, two triangles each (see CoordsBuffer::addTexturedRect).
std::vector<Quad> quadsOf(const CoordsBuffer& buffer)
{
    // Twelve floats are six x, y corners. The first corner is the top left and the sixth, at
    // offsets 10 and 11, is the bottom right, one past the last pixel, hence the -1. Corners 10,
    // 20 and 26, 36 give edges 10 to 25 and 20 to 35, which is Rect(10, 20, 16, 16). The casts cut
    // fractions off, so a fractional coordinate would not show in a comparison.
    const auto rectAt = [](const std::vector<float>& values, size_t start) {
        return Rect::fromEdges(int(values[start]), int(values[start + 1]), int(values[start + 10]) - 1, int(values[start + 11]) - 1);
    };
    std::vector<Quad> quads;
    const auto& vertices = buffer.getVertexArray();
    const auto& texels = buffer.getTextureCoordArray();
    // An incomplete group at the end is skipped. A rectangle without its twelve texture floats
    // gets an empty source, so it shows up as a mismatch instead of reading past the array.
    for (size_t i = 0; i + 12 <= vertices.size(); i += 12)
        quads.push_back({ rectAt(vertices, i), i + 12 <= texels.size() ? rectAt(texels, i) : Rect() });
    return quads;
}

// The picture has a single fill, so tests can tell images apart by size but not by content.
std::string pngOf(int width, int height) { return pngcraft::still(width, height, pngcraft::solid(width, height, 200, 100, 50, 255)); }

// Plain base64 text, as setImageSource takes it when its second argument is true. A style row
// needs "base64:" in front of it.
std::string base64Png(int width, int height) { return Crypt::base64Encode(pngOf(width, height)); }

// The source is the style file that relative image paths resolve against: "images/frame" in
// "/styles/main.ztui" becomes "/styles/images/frame". Several tests depend on the order in which
// the properties are listed.
ZTMLNodePtr imageStyle(const StyleProperties& properties, const std::string& source = "/styles/test.ztui")
{
    return makeStyleNode("Widget", properties, source);
}

// A temporary folder mounted in the virtual file system for path-loaded images.
class MountedFolder
{
public:
    // PhysicsFS must be initialised before a search path can be added, and it refuses a second
    // initialisation, so only one such folder can exist at a time. The checks are EXPECT because
    // ASSERT cannot return from a constructor.
    MountedFolder()
    {
        EXPECT_NE(PHYSFS_init(program_invocation_name), 0);
        // mkdtemp writes the chosen name over the X characters in place, so the string must be
        // writable and m_root may be taken from it only afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-uiimage-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        EXPECT_TRUE(g_resources.addSearchPath(m_root.generic_string()));
    }
    // Undoes the constructor in reverse: the path is unmounted while PhysicsFS still runs, and the
    // folder is deleted once nothing has it mounted. The error code overload keeps a failed
    // deletion from throwing out of the destructor.
    ~MountedFolder()
    {
        g_resources.removeSearchPath(m_root.generic_string());
        PHYSFS_deinit();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    // A copy would unmount and delete the same folder a second time, and shut PhysicsFS down under
    // the object still in use.
    MountedFolder(const MountedFolder&) = delete;
    MountedFolder& operator=(const MountedFolder&) = delete;

    // The path must not begin with a slash, because joining an absolute path to m_root would
    // discard m_root. The temporary stream closes at the end of its statement, so the file is
    // complete before a test loads it.
    void write(const std::string& relative, const std::string& bytes) const
    {
        std::filesystem::create_directories((m_root / relative).parent_path());
        std::ofstream(m_root / relative, std::ios::binary) << bytes;
    }

private:
    std::filesystem::path m_root;
};

class WidgetImageTest : public UIFixture
{
protected:
    // The base fixture goes first, and the Lua class is declared before a widget of it is made.
    // The old texture limit is kept so that TearDown can put it back for later tests.
    void SetUp() override
    {
        UIFixture::SetUp();
        g_lua.declareClass<ImageWidget, UIWidget>();
        m_previousMaxTextureSize = g_graphics.getMaxTextureSize();
        g_graphics.setMaxTextureSize(4096);
        widget = std::make_shared<ImageWidget>();
    }

    // Runs in the reverse order of SetUp: the widget lets go of its textures before the cache is
    // cleared, and the base fixture goes last.
    void TearDown() override
    {
        widget.reset();
        g_textures.clearCache();
        g_graphics.setMaxTextureSize(m_previousMaxTextureSize);
        UIFixture::TearDown();
    }

    // Loads a texture of that size as the widget's image.
    void giveImage(int width, int height)
    {
        // A failed ASSERT leaves only this helper, not the test that called it. The first one also
        // guards the size check against a null texture.
        widget->setImageSource(base64Png(width, height), true);
        ASSERT_NE(widget->imageTexture(), nullptr);
        ASSERT_EQ(widget->imageTexture()->getSize(), Size(width, height));
    }

    // Reads whatever the buffer holds after the draw, whether this draw rebuilt it or reused it;
    // the reuse test relies on that.
    std::vector<Quad> drawnQuads(const Rect& screen)
    {
        widget->drawImage(screen);
        if (!widget->imageCoords())
            return {};
        return quadsOf(*widget->imageCoords());
    }

    std::shared_ptr<ImageWidget> widget;

private:
    int m_previousMaxTextureSize{ -1 };
};

TEST_F(WidgetImageTest, ImageRectSettersMoveAnEdgeOrTheWholeRectangleAndDropTheCache)
{
    struct Case
    {
        const char* name;
        std::function<void(UIWidget&)> set;
        Rect expected;
    };
    // From edges 0 to 9, setting offset x to 5 leaves the right edge at 9, so the width shrinks
    // from 10 to 5. The point form moves both edges, to 5 and 14, and keeps the width.
    const Case cases[] = {
        { "offset x moves the left edge", [](UIWidget& w) { w.setImageOffsetX(5); }, Rect::fromEdges(5, 0, 9, 9) },
        { "offset y moves the top edge", [](UIWidget& w) { w.setImageOffsetY(3); }, Rect::fromEdges(0, 3, 9, 9) },
        { "offset point translates", [](UIWidget& w) { w.setImageOffset(Point(5, 0)); }, Rect::fromEdges(5, 0, 14, 9) },
        { "width", [](UIWidget& w) { w.setImageWidth(4); }, Rect::fromEdges(0, 0, 3, 9) },
        { "height", [](UIWidget& w) { w.setImageHeight(4); }, Rect::fromEdges(0, 0, 9, 3) },
        { "size", [](UIWidget& w) { w.setImageSize(Size(3, 2)); }, Rect::fromEdges(0, 0, 2, 1) },
        { "rect", [](UIWidget& w) { w.setImageRect(Rect(1, 2, 3, 4)); }, Rect(1, 2, 3, 4) },
    };
    // Without a texture drawImage caches nothing, and the check before each setter would fail.
    giveImage(8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one widget, so each starts again from the same rectangle and a freshly
        // filled cache.
        widget->setImageRect(Rect(0, 0, 10, 10));
        widget->drawImage(Rect(0, 0, 50, 50));
        ASSERT_TRUE(widget->cachedScreenRect().isValid());

        c.set(*widget);

        EXPECT_EQ(widget->getImageRect(), c.expected);
        EXPECT_FALSE(widget->cachedScreenRect().isValid());
    }
    // These read the rectangle left by the last case, so a case added after "rect" would change
    // them.
    EXPECT_EQ(widget->getImageOffset(), Point(1, 2));
    EXPECT_EQ(widget->getImageSize(), Size(3, 4));
}

TEST_F(WidgetImageTest, ImageCacheIsDroppedByLookSettersButNotBySmoothOrAutoResize)
{
    struct Case
    {
        const char* name;
        std::function<void(ImageWidget&)> set;
        bool drops;
    };
    // The cases share one widget and their settings pile up. A setter need not change the look to
    // drop the cache: the "source" case loads the same 8 × 8 picture that is already shown.
    const Case cases[] = {
        { "clip", [](ImageWidget& w) { w.setImageClip(Rect(0, 0, 2, 2)); }, true },
        { "colour", [](ImageWidget& w) { w.setImageColor(Color::red); }, true },
        { "fixed ratio", [](ImageWidget& w) { w.setImageFixedRatio(true); }, true },
        { "repeated", [](ImageWidget& w) { w.setImageRepeated(false); }, true },
        { "border top", [](ImageWidget& w) { w.setImageBorderTop(1); }, true },
        { "border right", [](ImageWidget& w) { w.setImageBorderRight(1); }, true },
        { "border bottom", [](ImageWidget& w) { w.setImageBorderBottom(1); }, true },
        { "border left", [](ImageWidget& w) { w.setImageBorderLeft(1); }, true },
        { "border", [](ImageWidget& w) { w.setImageBorder(0); }, true },
        { "source", [](ImageWidget& w) { w.setImageSource(base64Png(8, 8), true); }, true },
        { "smooth", [](ImageWidget& w) { w.setImageSmooth(true); }, false },
        { "auto resize", [](ImageWidget& w) { w.setImageAutoResize(false); }, false },
        { "individual animation", [](ImageWidget& w) { w.parseImageStyle(imageStyle({ { "image-individual-animation", "true" } })); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        giveImage(8, 8);
        // Loading the image drops the cache, so a draw has to fill it again before the setter is
        // tried.
        widget->drawImage(Rect(0, 0, 20, 20));
        ASSERT_TRUE(widget->cachedScreenRect().isValid());

        c.set(*widget);

        EXPECT_EQ(widget->cachedScreenRect().isValid(), !c.drops);
    }
}

TEST_F(WidgetImageTest, CoordinatesAreReusedForTheSameScreenRectAndRebuiltForAnother)
{
    giveImage(16, 16);
    const Rect screen(0, 0, 16, 16);
    EXPECT_EQ(drawnQuads(screen), (std::vector<Quad>{ { screen, Rect(0, 0, 16, 16) } }));

    // The clip changes behind the cache's back. The same screen rectangle must still give the old
    // 16 × 16 source, which proves that the coordinates were reused.
    widget->setClipWithoutReset(Rect(0, 0, 4, 4));
    EXPECT_EQ(drawnQuads(screen), (std::vector<Quad>{ { screen, Rect(0, 0, 16, 16) } }));

    // A shift of one pixel is enough to force a rebuild, and the rebuild picks up the 4 × 4 clip.
    const Rect moved(1, 0, 16, 16);
    EXPECT_EQ(drawnQuads(moved), (std::vector<Quad>{ { moved, Rect(0, 0, 4, 4) } }));
}

TEST_F(WidgetImageTest, DestinationAndSourceOfASingleImage)
{
    struct Case
    {
        const char* name;
        Size texture;
        std::function<void(UIWidget&)> set;
        Rect screen;
        Quad expected;
    };
    const auto nothing = [](UIWidget&) {};
    // With a fixed ratio the source is cut to the shape of the screen rectangle and centred. A 100
    // × 50 texture on a 50 × 50 widget keeps 50 columns from (100 - 50) / 2 = 25, so edges 25 to
    // 74. On 100 × 25 it keeps 25 rows from 12.5, cut to 12, so edges 12 to 36. The image rect's
    // position counts from the widget's corner: 100, 100 plus 5, 6 gives 105, 106.
    const Case cases[] = {
        { "whole texture stretched over the widget", { 16, 8 }, nothing, Rect(100, 100, 50, 40), { Rect(100, 100, 50, 40), Rect(0, 0, 16, 8) } },
        { "clip", { 16, 8 }, [](UIWidget& w) { w.setImageClip(Rect(2, 3, 4, 5)); }, Rect(0, 0, 10, 10), { Rect(0, 0, 10, 10), Rect(2, 3, 4, 5) } },
        { "offset of an unsized image rect only shifts", { 16, 8 }, [](UIWidget& w) { w.setImageOffsetX(5); }, Rect(100, 100, 50, 40),
            { Rect(105, 100, 50, 40), Rect(0, 0, 16, 8) } },
        { "sized image rect replaces the widget size", { 16, 8 }, [](UIWidget& w) { w.setImageRect(Rect(5, 6, 10, 12)); }, Rect(100, 100, 50, 40),
            { Rect(105, 106, 10, 12), Rect(0, 0, 16, 8) } },
        { "fixed ratio crops left and right", { 100, 50 }, [](UIWidget& w) { w.setImageFixedRatio(true); }, Rect(0, 0, 50, 50),
            { Rect(0, 0, 50, 50), Rect::fromEdges(25, 0, 74, 49) } },
        { "fixed ratio crops top and bottom", { 100, 50 }, [](UIWidget& w) { w.setImageFixedRatio(true); }, Rect(0, 0, 100, 25),
            { Rect(0, 0, 100, 25), Rect::fromEdges(0, 12, 99, 36) } },
        { "fixed ratio ignores the clip", { 100, 50 }, [](UIWidget& w) {
             // The screen rectangle has the texture's own ratio, so nothing is cropped, and the
             // expected source is the full 100 × 50 rather than the 2 × 2 clip.
             w.setImageClip(Rect(1, 1, 2, 2));
             w.setImageFixedRatio(true);
         },
            Rect(0, 0, 200, 100), { Rect(0, 0, 200, 100), Rect(0, 0, 100, 50) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new widget for each case, as a clip, rectangle or ratio left from the case before
        // would change the result.
        widget = std::make_shared<ImageWidget>();
        giveImage(c.texture.width(), c.texture.height());
        c.set(*widget);
        EXPECT_EQ(drawnQuads(c.screen), std::vector<Quad>{ c.expected });
    }
}

TEST_F(WidgetImageTest, RepeatedImageTilesFromTheTopLeftAndCutsTheLastRowAndColumn)
{
    giveImage(16, 16);
    widget->setImageRepeated(true);

    // Tiles run row by row. The width 40 splits into 16, 16 and 8, the height 20 into 16 and 4. A
    // cut tile takes an equally small part from the texture's top left, so it is not scaled.
    const std::vector<Quad> expected = {
        { Rect(10, 20, 16, 16), Rect(0, 0, 16, 16) },
        { Rect(26, 20, 16, 16), Rect(0, 0, 16, 16) },
        { Rect(42, 20, 8, 16), Rect(0, 0, 8, 16) },
        { Rect(10, 36, 16, 4), Rect(0, 0, 16, 4) },
        { Rect(26, 36, 16, 4), Rect(0, 0, 16, 4) },
        { Rect(42, 36, 8, 4), Rect(0, 0, 8, 4) },
    };
    EXPECT_EQ(drawnQuads(Rect(10, 20, 40, 20)), expected);
}

TEST_F(WidgetImageTest, NinePatchPiecesAndPiecesLeftOutWhenTooSmall)
{
    giveImage(20, 20);
    widget->setImageBorder(4);
    EXPECT_TRUE(widget->hasFlag(UIWidget::FlagImageBorder));

    // At the texture's own size every piece maps onto itself, centre first.
    const std::vector<Quad> sameSize = {
        { Rect::fromEdges(4, 4, 15, 15), Rect::fromEdges(4, 4, 15, 15) },
        { Rect::fromEdges(0, 0, 3, 3), Rect::fromEdges(0, 0, 3, 3) },
        { Rect::fromEdges(4, 0, 15, 3), Rect::fromEdges(4, 0, 15, 3) },
        { Rect::fromEdges(16, 0, 19, 3), Rect::fromEdges(16, 0, 19, 3) },
        { Rect::fromEdges(0, 4, 3, 15), Rect::fromEdges(0, 4, 3, 15) },
        { Rect::fromEdges(16, 4, 19, 15), Rect::fromEdges(16, 4, 19, 15) },
        { Rect::fromEdges(0, 16, 3, 19), Rect::fromEdges(0, 16, 3, 19) },
        { Rect::fromEdges(4, 16, 15, 19), Rect::fromEdges(4, 16, 15, 19) },
        { Rect::fromEdges(16, 16, 19, 19), Rect::fromEdges(16, 16, 19, 19) },
    };
    // A border of 4 on 20 pixels leaves a 12 × 12 centre, edges 4 to 15. After the centre come the
    // top row, the two sides and the bottom row, and the comparison holds that order.
    EXPECT_EQ(drawnQuads(Rect(0, 0, 20, 20)), sameSize);

    // 10 × 6: the centre is 2 × −2, so no centre and no side pieces; edges are tiled (cut).
    const std::vector<Quad> small = {
        { Rect::fromEdges(0, 0, 3, 3), Rect::fromEdges(0, 0, 3, 3) },
        { Rect::fromEdges(4, 0, 5, 3), Rect::fromEdges(4, 0, 5, 3) },
        { Rect::fromEdges(6, 0, 9, 3), Rect::fromEdges(16, 0, 19, 3) },
        { Rect::fromEdges(0, 2, 3, 5), Rect::fromEdges(0, 16, 3, 19) },
        { Rect::fromEdges(4, 2, 5, 5), Rect::fromEdges(4, 16, 5, 19) },
        { Rect::fromEdges(6, 2, 9, 5), Rect::fromEdges(16, 16, 19, 19) },
    };
    // Corners keep their 4 × 4 size even when the height cannot hold them: the top row covers 0 to
    // 3 and the bottom row 2 to 5, so they overlap. The top edge has 10 - 4 - 4 = 2 pixels left
    // and takes texels 4 to 5, not the whole 4 to 15 squeezed.
    EXPECT_EQ(drawnQuads(Rect(0, 0, 10, 6)), small);

    // The bordered mode stays on whatever the widths become.
    widget->setImageBorder(0);
    widget->setImageBorderTop(0);
    EXPECT_TRUE(widget->hasFlag(UIWidget::FlagImageBorder));
    EXPECT_EQ(widget->getImageBorderTop(), 0);
}

TEST_F(WidgetImageTest, NothingIsBuiltWithoutTextureOrForAnInvalidScreenRect)
{
    widget->drawImage(Rect(0, 0, 10, 10));
    EXPECT_FALSE(widget->cachedScreenRect().isValid());

    // The second half needs a texture; otherwise it would pass for the reason already checked
    // above.
    giveImage(4, 4);
    widget->drawImage(Rect());
    EXPECT_FALSE(widget->cachedScreenRect().isValid());
}

TEST_F(WidgetImageTest, SourceTextFollowsPathsOnlyAndAnEmptySourceRemovesTheImage)
{
    EXPECT_EQ(widget->getImageTextureWidth(), 0);
    EXPECT_EQ(widget->getImageTextureHeight(), 0);

    // Mounts a file system for the path lookup, although the image asked for is not in it.
    MountedFolder folder;
    // A missing file does not throw: the path is kept as the source text and the texture stays
    // null.
    widget->setImageSource("/no/such/image.png");
    EXPECT_EQ(widget->getImageSource(), "/no/such/image.png");
    EXPECT_EQ(widget->imageTexture(), nullptr);

    widget->setImageSource(base64Png(6, 3), true);
    // Inline data replaces the texture but not the text, which still names the missing file.
    EXPECT_EQ(widget->getImageSource(), "/no/such/image.png");
    EXPECT_EQ(widget->getImageTextureWidth(), 6);
    EXPECT_EQ(widget->getImageTextureHeight(), 3);

    // Bad text is an error and keeps the image shown.
    const TexturePtr shown = widget->imageTexture();
    EXPECT_THROW(widget->setImageSource("not base64!", true), stdext::exception);
    EXPECT_EQ(widget->imageTexture(), shown);

    // An empty source clears the texture and the text together, even when it is passed as base64.
    widget->setImageSource("", true);
    EXPECT_EQ(widget->imageTexture(), nullptr);
    EXPECT_EQ(widget->getImageSource(), "");
    EXPECT_EQ(widget->getImageTextureWidth(), 0);
}

TEST_F(WidgetImageTest, StyleRowsActLikeTheirSetters)
{
    widget->parseImageStyle(imageStyle({
        { "image-rect", "1 2 30 40" },
        { "image-offset-x", "3" },
        { "image-offset", "5 6" },
        { "image-clip", "0 0 8 8" },
        { "image-color", "#ff0000" },
        { "image-fixed-ratio", "true" },
        { "image-repeated", "true" },
        { "image-border-left", "7" },
        { "image-auto-resize", "true" },
        { "image-individual-animation", "true" },
        { "unrelated", "1" },
    }));

    // The rows act in the order written. The rect spans x 1 to 30; offset x 3 moves the left edge,
    // leaving 3 to 30, a width of 28; the offset then moves the whole to 5, 6. Another order would
    // give another rectangle.
    EXPECT_EQ(widget->getImageRect(), Rect(5, 6, 28, 40));
    EXPECT_EQ(widget->getImageClip(), Rect(0, 0, 8, 8));
    EXPECT_EQ(widget->getImageColor().rgba(), Color::red.rgba());
    EXPECT_TRUE(widget->isImageFixedRatio());
    EXPECT_TRUE(widget->hasFlag(UIWidget::FlagImageRepeated));
    EXPECT_EQ(widget->getImageBorderLeft(), 7);
    // One border side alone is enough to switch the bordered mode on.
    EXPECT_TRUE(widget->hasFlag(UIWidget::FlagImageBorder));
    EXPECT_TRUE(widget->isImageAutoResize());
    EXPECT_TRUE(widget->hasFlag(UIWidget::FlagImageProperty));

    // A second style is applied over the first: the border of 2 replaces the left width of 7.
    widget->parseImageStyle(imageStyle({ { "image-size", "4 5" }, { "image-border", "2" } }));
    EXPECT_EQ(widget->getImageSize(), Size(4, 5));
    EXPECT_EQ(widget->getImageBorderTop(), 2);
    EXPECT_EQ(widget->getImageBorderLeft(), 2);

    EXPECT_ANY_THROW(widget->parseImageStyle(imageStyle({ { "image-offset-x", "left" } })));
}

TEST_F(WidgetImageTest, StyleImageSourceForms)
{
    for (const char* removing : { "none", "", ":", "base64:none" }) {
        SCOPED_TRACE(removing);
        // An image is loaded first, so that the null texture below comes from the removal and not
        // from a widget that had none.
        giveImage(1, 1);
        widget->parseImageStyle(imageStyle({ { "image-source", removing } }));
        EXPECT_EQ(widget->imageTexture(), nullptr);
        EXPECT_EQ(widget->getImageSource(), "");
    }

    widget->parseImageStyle(imageStyle({ { "image-source", "base64:" + base64Png(3, 2) } }));
    ASSERT_NE(widget->imageTexture(), nullptr);
    EXPECT_EQ(widget->imageTexture()->getSize(), Size(3, 2));

    // Text that cannot be decoded throws and leaves the 3 × 2 image in place.
    EXPECT_THROW(widget->parseImageStyle(imageStyle({ { "image-source", "base64:@@@@" } })), stdext::exception);
    EXPECT_EQ(widget->imageTexture()->getSize(), Size(3, 2));
}

TEST_F(WidgetImageTest, LoadedImageSizesAnUnsizedOrAutoResizedWidget)
{
    struct Case
    {
        const char* name;
        Rect rect;
        bool autoResize;
        Rect expected;
    };
    // Without auto resize each side is judged by itself: a 0 × 30 widget becomes 12 × 30, taking
    // the width from the texture and keeping its own height. The position stays as it was.
    const Case cases[] = {
        { "empty rect takes the texture size", Rect(), false, Rect(0, 0, 12, 7) },
        { "empty rect with auto resize", Rect(), true, Rect(0, 0, 12, 7) },
        { "sized rect stays", Rect(5, 5, 30, 30), false, Rect(5, 5, 30, 30) },
        { "auto resize replaces both", Rect(5, 5, 30, 30), true, Rect(5, 5, 12, 7) },
        { "a zero width takes the texture width only", Rect(5, 5, 0, 30), false, Rect(5, 5, 12, 30) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        widget = std::make_shared<ImageWidget>();
        // The rectangle and the auto resize flag go in before the source, because the size is
        // settled when the image loads.
        widget->setRect(c.rect);
        widget->setImageAutoResize(c.autoResize);
        widget->setImageSource(base64Png(12, 7), true);
        EXPECT_EQ(widget->getRect(), c.expected);
    }
}

TEST_F(WidgetImageTest, AutoResizeActsOnlyOnSourcesThatFollowIt)
{
    const std::string source = "base64:" + base64Png(12, 7);

    widget->setRect(Rect(0, 0, 40, 40));
    // The source row comes first, so the image loads while the flag is still off, and setting the
    // flag later does not resize the widget.
    widget->parseImageStyle(imageStyle({ { "image-source", source }, { "image-auto-resize", "true" } }));
    EXPECT_EQ(widget->getSize(), Size(40, 40));

    // A new widget is needed, since the flag is already on in the first one and would hide the
    // effect of the row order.
    widget = std::make_shared<ImageWidget>();
    widget->setRect(Rect(0, 0, 40, 40));
    widget->parseImageStyle(imageStyle({ { "image-auto-resize", "true" }, { "image-source", source } }));
    EXPECT_EQ(widget->getSize(), Size(12, 7));
}

TEST_F(WidgetImageTest, StylePathsResolveAgainstTheStyleFileAndLoadSmoothWhereverSmoothStands)
{
    MountedFolder folder;
    folder.write("styles/images/frame.png", pngOf(5, 4));

    // The smooth row stands after the source row and must still apply to the texture loaded by it.
    // The path has no extension, yet it finds frame.png.
    widget->parseImageStyle(imageStyle({ { "image-source", "images/frame" }, { "image-smooth", "true" } }, "/styles/main.ztui"));

    EXPECT_EQ(widget->getImageSource(), "/styles/images/frame");
    ASSERT_NE(widget->imageTexture(), nullptr);
    EXPECT_EQ(widget->getImageTextureWidth(), 5);
    EXPECT_TRUE(widget->imageTexture()->isSmooth());

    // The same picture is asked for again, now by absolute path and not smooth, so the smooth
    // texture of the first load must not come back unchanged.
    widget->parseImageStyle(imageStyle({ { "image-smooth", "false" }, { "image-source", "/styles/images/frame" } }));
    EXPECT_FALSE(widget->imageTexture()->isSmooth());
}

TEST_F(WidgetImageTest, IconLoadsOnTheNextDispatcherPassWithTheWholeTextureAsClip)
{
    MountedFolder folder;
    folder.write("icons/star.png", pngOf(9, 6));

    // The call only queues the load. The folder has to stay mounted until poll() runs it.
    widget->setIcon("/icons/star");
    EXPECT_EQ(widget->iconTexture(), nullptr);
    poll();
    ASSERT_NE(widget->iconTexture(), nullptr);
    EXPECT_FALSE(widget->iconTexture()->isSmooth());
    EXPECT_EQ(widget->getIconClip(), Rect(0, 0, 9, 6));

    // A clip that is set already is kept.
    widget->setIconClip(Rect(1, 1, 2, 2));
    // The first load had set the clip to 0, 0, 9, 6 because there was none; this one finds a clip
    // and leaves it alone.
    widget->setIcon("/icons/star");
    poll();
    EXPECT_EQ(widget->getIconClip(), Rect(1, 1, 2, 2));

    // Removal is deferred too: the old texture stays until the next poll.
    widget->setIcon("");
    EXPECT_NE(widget->iconTexture(), nullptr);
    poll();
    EXPECT_EQ(widget->iconTexture(), nullptr);
}

TEST_F(WidgetImageTest, IconOfAWidgetDestroyedBeforeTheLoadStaysAsItWas)
{
    widget->setImageSource(base64Png(2, 2), true);
    // Any texture would do as a marker. The empty icon queued next would clear it if the load went
    // ahead.
    widget->setIconTextureDirectly(widget->imageTexture());

    widget->setIcon("");
    // The flag is set after the load was queued, so it can stop the load only if it is checked
    // when the load runs.
    widget->setFlag(UIWidget::FlagDestroyed, true);
    poll();

    EXPECT_EQ(widget->iconTexture(), widget->imageTexture());
}

TEST_F(WidgetImageTest, IconNeedsAWidgetHeldBySharedPointer)
{
    // An object on the stack has no shared owner, so asking it for a shared pointer throws
    // std::bad_weak_ptr. It happens inside setIcon itself, without a poll.
    ImageWidget unowned;
    EXPECT_THROW(unowned.setIcon("x"), std::bad_weak_ptr);
}

}

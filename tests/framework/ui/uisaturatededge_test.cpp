// Widgets whose geometry reaches the ends of int's range, where huge margins and lengths leave
// them: the anchor layout places them without wrapping around, and drawing them (background,
// border, image, icon, text, coloured text, text-event regions, a text edit with its selection
// and cursor) records coordinates that stay on their side of the range, and tiled images only
// the tiles that can show. The test build runs with the undefined-behaviour sanitizer halting
// on the first overflow.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/coordsbuffer.h"
#include "framework/graphics/gltestsupport.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/tilingtestsupport.h"
#include "framework/ui/uianchorlayout.h"
#include "framework/ui/uigridlayout.h"
#include "framework/ui/uihorizontallayout.h"
#include "framework/ui/uitexteditfixture.h"
#include "framework/ui/uiverticallayout.h"

namespace {

constexpr DrawPoolType UI = DrawPoolType::FOREGROUND;

const int64_t EXTREMES[] = { INT_MIN, INT_MIN + 1, -(int64_t{ 1 } << 31) + 9, -(1 << 24), -1, 0, 1, 1 << 24, INT_MAX - 9, INT_MAX - 1, INT_MAX };

int64_t held(int64_t value) { return std::clamp<int64_t>(value, INT_MIN, INT_MAX); }

// Where the start of a widget that moves keeping its extent (end less start) can go: both its
// edges fit.
int64_t startAt(int64_t target, int64_t extent)
{
    return std::clamp<int64_t>(target, INT_MIN - std::min<int64_t>(0, extent), INT_MAX - std::max<int64_t>(0, extent));
}

// Where the layouts leave widgets: the end of the 130 huge blocks of a page, the far right, the
// far top left, a widget stretched over the whole range by huge negative margins, and the
// lowest pixel.
const Rect EDGE_RECTS[] = {
    Rect::fromEdges(0, INT_MAX - 9, 299, INT_MAX),
    Rect::fromEdges(INT_MAX - 9, 0, INT_MAX, 99),
    Rect::fromEdges(INT_MIN, INT_MIN, INT_MIN + 299, INT_MIN + 9),
    Rect::fromEdges(INT_MIN, INT_MIN, INT_MAX, INT_MAX),
    Rect::fromEdges(INT_MIN, INT_MIN, INT_MIN, INT_MIN),
};

const Fw::AlignmentFlag ALIGNMENTS[] = { Fw::AlignTopLeft, Fw::AlignTopCenter, Fw::AlignTopRight, Fw::AlignLeftCenter, Fw::AlignCenter,
    Fw::AlignRightCenter, Fw::AlignBottomLeft, Fw::AlignBottomCenter, Fw::AlignBottomRight };

class EdgeWidget : public UIWidget
{
public:
    using UIWidget::drawImage;
    using UIWidget::drawText;
    void place(const Rect& rect) { m_rect = rect; }
    void useFont(const BitmapFontPtr& font) { m_font = font; }
    void setPaddings(int all) { m_padding = { all, all, all, all }; }
    void setRotationValue(float degrees) { m_rotation = degrees; }
    void setLook(int border, const TexturePtr& texture)
    {
        m_backgroundColor = Color::white;
        m_backgroundRect = Rect(-4, -4, 40, 40);
        m_borderWidth = { border, border + 1, border, border };
        m_borderColor = { Color::red, Color::red, Color::red, Color::red };
        m_imageTexture = texture;
        m_iconTexture = texture;
        m_iconClip = Rect(0, 0, 16, 16);
    }
    void setImageTexture(const TexturePtr& texture) { m_imageTexture = texture; }
    const CoordsBufferPtr& imageCoords() const { return m_imageCoordsBuffer; }
    const std::vector<Rect>& glyphRects() const { return m_textGlyphRects; }
    std::vector<Rect> regionRects() const
    {
        std::vector<Rect> rects;
        for (const auto& region : m_textEventRegions)
            rects.push_back(region.rect);
        return rects;
    }
};

// Every vertex recorded into the current pool, in recording order.
std::vector<float> recordedVertices()
{
    std::vector<float> vertices;
    const DrawPool* pool = g_drawPool.getCurrentPool();
    for (int order = FIRST; order < LAST_DRAW_ORDER; ++order) {
        for (const DrawObject& object : pool->getObjects(static_cast<DrawOrder>(order))) {
            if (object.coords)
                vertices.insert(vertices.end(), object.coords->getVertexArray().begin(), object.coords->getVertexArray().end());
        }
    }
    return vertices;
}

// A widget that lies on one side of the range draws on that side: a sum that wrapped around
// would land at the other end.
void expectOnTheSideOf(const Rect& rect, const std::vector<float>& vertices)
{
    for (size_t i = 0; i + 1 < vertices.size(); i += 2) {
        if (rect.top() > 0) {
            ASSERT_GT(vertices[i + 1], 0.f) << "vertex " << i / 2;
        }
        if (rect.left() > 0) {
            ASSERT_GT(vertices[i], 0.f) << "vertex " << i / 2;
        }
        if (rect.bottom() < 0) {
            ASSERT_LT(vertices[i + 1], 0.f) << "vertex " << i / 2;
        }
    }
}

// Glyph rectangles and text-event regions meet the box they lie in; glyphs are cut at its right
// and bottom edges only.
void expectMeeting(const Rect& area, const std::vector<Rect>& rects, bool cut, const char* what)
{
    for (const Rect& rect : rects) {
        if (!rect.isValid())
            continue;
        EXPECT_TRUE(rect.intersects(area)) << what << ' ' << rect << " outside " << area;
        if (cut) {
            EXPECT_LE(rect.right(), area.right()) << what << ' ' << rect;
            EXPECT_LE(rect.bottom(), area.bottom()) << what << ' ' << rect;
        }
    }
}

void expectInside(const Rect& area, const std::vector<Rect>& rects, const char* what)
{
    for (const Rect& rect : rects) {
        if (rect.isValid()) {
            EXPECT_EQ(rect.intersection(area), rect) << what << ' ' << rect << " outside " << area;
        }
    }
}

class SaturatedEdgeTest : public TextEditFixture
{
protected:
    void SetUp() override
    {
        TextEditFixture::SetUp();
        g_lua.declareClass<EdgeWidget, UIWidget>();
    }

    void TearDown() override
    {
        if (m_pools)
            stopPainterAndPools();
        TextEditFixture::TearDown();
    }

    void startPools()
    {
        startPainterAndPools();
        m_pools = true;
        // What the UI pool draws into: tiles are cut to it.
        g_drawPool.get(UI)->resize(Size(GlTestContext::WIDTH, GlTestContext::HEIGHT));
    }

    // Records one UI frame; `inspect` runs while its lists can still be read.
    static void record(const std::function<void()>& draw, const std::function<void()>& inspect)
    {
        g_drawPool.preDraw(UI, [&] {
            draw();
            inspect();
        });
    }

    bool m_pools{ false };
};

} // namespace

// Fill, centring and single edges against the parent or against the widget itself, with
// paddings and margins over the whole range: every edge is its hook point plus or less its
// margin held at the range, and an edge that only moves the widget keeps its size.
TEST_F(SaturatedEdgeTest, AnchorsWithMarginsOverTheIntRangeNeverWrap)
{
    const Rect parents[] = { Rect(10, 10, 100, 100), Rect::fromEdges(INT_MIN, INT_MIN, INT_MIN + 99, INT_MIN + 99),
        Rect::fromEdges(INT_MAX - 99, INT_MAX - 99, INT_MAX, INT_MAX), Rect::fromEdges(INT_MIN, INT_MIN, INT_MAX, INT_MAX) };
    enum Kind
    {
        FillParent,
        FillItself,
        Centred,
        LeftAndTop,
        RightAndBottom
    };
    const Rect start(0, 0, 20, 10);
    int placed = 0;
    for (const Rect& parentRect : parents)
        for (const int64_t padding : { int64_t{ 0 }, int64_t{ INT_MAX }, int64_t{ INT_MIN } })
            for (const int64_t margin : EXTREMES)
                for (const Kind kind : { FillParent, FillItself, Centred, LeftAndTop, RightAndBottom }) {
                    SCOPED_TRACE(testing::Message() << "parent " << parentRect << ", padding " << padding << ", margin " << margin << ", kind " << int(kind));
                    const UIWidgetPtr parent = make("parent");
                    parent->setRect(parentRect);
                    const UIWidgetPtr widget = make("w");
                    parent->addChild(widget);
                    widget->setRect(start);
                    for (auto setter : { &UIWidget::setPaddingTop, &UIWidget::setPaddingRight, &UIWidget::setPaddingBottom, &UIWidget::setPaddingLeft })
                        (parent.get()->*setter)(int(padding));
                    // Centred: top and right margins only, so that the centre moves.
                    const int side = kind == Centred ? 0 : int(margin);
                    widget->setMarginTop(int(margin));
                    widget->setMarginRight(int(margin));
                    widget->setMarginBottom(side);
                    widget->setMarginLeft(side);
                    switch (kind) {
                    case FillParent:
                        widget->fill("parent");
                        break;
                    case FillItself:
                        widget->fill("w");
                        break;
                    case Centred:
                        widget->centerIn("parent");
                        break;
                    case LeftAndTop:
                        widget->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
                        widget->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
                        break;
                    case RightAndBottom:
                        widget->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
                        widget->addAnchor(Fw::AnchorBottom, "parent", Fw::AnchorBottom);
                        break;
                    }
                    parent->updateLayout();

                    if (kind == FillItself) {
                        // Each pass hooks what the last one left: huge negative margins spread the
                        // widget further, up to the whole range, never around it.
                        const Rect before = widget->getRect();
                        parent->updateLayout();
                        const Rect after = widget->getRect();
                        if (margin < 0) {
                            EXPECT_TRUE(after.left() <= before.left() && after.top() <= before.top() && after.right() >= before.right() && after.bottom() >= before.bottom()) << before << " then " << after;
                            EXPECT_LE(after.left(), held(margin));
                        }
                        if (margin == INT_MIN) {
                            EXPECT_EQ(after, Rect::fromEdges(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
                        }
                        EXPECT_EQ(after.width(), held(int64_t{ after.right() } - after.left() + 1));
                        EXPECT_EQ(after.height(), held(int64_t{ after.bottom() } - after.top() + 1));
                        parent->destroy();
                        poll();
                        ++placed;
                        continue;
                    }

                    // One more pass, from what the passes so far (one per margin and anchor set)
                    // left: fill's moves keep that size, whatever it became.
                    const Rect before = widget->getRect();
                    parent->updateLayout();
                    const int64_t w = int64_t{ before.right() } - before.left(), h = int64_t{ before.bottom() } - before.top();
                    // The parent's padding box.
                    const int64_t l = held(parentRect.left() + padding), t = held(parentRect.top() + padding);
                    const int64_t r = held(parentRect.right() - padding), b = held(parentRect.bottom() - padding);
                    Rect expected;
                    switch (kind) {
                    case FillItself:
                    case FillParent:
                        // Left and top move the widget first, then right and bottom set their edges.
                        expected = Rect::fromEdges(int(startAt(held(l + margin), w)), int(startAt(held(t + margin), h)), int(held(r - margin)), int(held(b - margin)));
                        break;
                    case Centred: {
                        // The offset is the left margin less the right one, held itself.
                        const int64_t x = startAt(held(l + (r - l) / 2 + held(-margin)) - w / 2, w);
                        const int64_t y = startAt(held(t + (b - t) / 2 + margin) - h / 2, h);
                        expected = Rect::fromEdges(int(x), int(y), int(x + w), int(y + h));
                        break;
                    }
                    case LeftAndTop: {
                        const int64_t x = startAt(held(l + margin), w), y = startAt(held(t + margin), h);
                        expected = Rect::fromEdges(int(x), int(y), int(x + w), int(y + h));
                        break;
                    }
                    case RightAndBottom: {
                        const int64_t x = startAt(held(r - margin) - w, w), y = startAt(held(b - margin) - h, h);
                        expected = Rect::fromEdges(int(x), int(y), int(x + w), int(y + h));
                        break;
                    }
                    }
                    // Edges that only move keep the size of the widget as placed the first time.
                    if (kind != FillParent) {
                        EXPECT_EQ(w, start.width() - 1);
                        EXPECT_EQ(h, start.height() - 1);
                    }
                    EXPECT_EQ(widget->getRect(), expected);
                    // The boxes the other layouts and the events read of it.
                    EXPECT_EQ(widget->getWidth(), held(int64_t{ expected.right() } - expected.left() + 1));
                    EXPECT_EQ(widget->getMarginRect().top(), held(int64_t{ expected.top() } - margin));
                    EXPECT_TRUE(parent->getChildrenRect().isValid() || !widget->getRect().isValid() || !parent->getPaddingRect().isValid());
                    widget->bindRectToParent();
                    poll();
                    ++placed;
                    parent->destroy();
                    poll();
                }
    EXPECT_EQ(placed, 4 * 3 * 11 * 5);
}

// Boxes and grids scrolled by a script to the ends of the range: each child moves by the
// opposite of the scroll as far as the range allows, keeping its size; a child whose rectangle
// turns inside out over the whole range is placed too.
TEST_F(SaturatedEdgeTest, BoxesAndGridsScrolledToTheEndsOfTheRangeKeepTheirChildrenSizes)
{
    int placed = 0;
    for (const int kind : { 0, 1, 2 })
        for (const int64_t scroll : { int64_t{ INT_MIN }, int64_t{ INT_MIN + 1 }, int64_t{ -1 }, int64_t{ INT_MAX } }) {
            SCOPED_TRACE(testing::Message() << "layout " << kind << ", scroll " << scroll);
            const UIWidgetPtr parent = make("parent");
            parent->setRect(Rect(0, 0, 100, 100));
            UILayoutPtr layout;
            if (kind == 0)
                layout = std::make_shared<UIVerticalLayout>(parent);
            else if (kind == 1)
                layout = std::make_shared<UIHorizontalLayout>(parent);
            else
                layout = std::make_shared<UIGridLayout>(parent);
            parent->setLayout(layout);
            std::vector<UIWidgetPtr> children;
            for (int i = 0; i < 3; ++i) {
                children.push_back(make());
                parent->addChild(children.back());
                children.back()->setRect(Rect(0, 0, 20, 10));
            }
            layout->update();
            std::vector<Rect> unscrolled;
            for (const auto& child : children)
                unscrolled.push_back(child->getRect());

            parent->setVirtualOffset(Point(int(scroll), int(scroll)));
            for (size_t i = 0; i < children.size(); ++i) {
                const Rect& before = unscrolled[i];
                const int64_t w = int64_t{ before.right() } - before.left(), h = int64_t{ before.bottom() } - before.top();
                const int64_t x = startAt(before.left() - scroll, w), y = startAt(before.top() - scroll, h);
                EXPECT_EQ(children[i]->getRect(), Rect::fromEdges(int(x), int(y), int(x + w), int(y + h))) << "child " << i;
            }

            // The child nearest to a corner of the range, as near as single precision tells at
            // distances of 2^31.
            for (const Point corner : { Point(INT_MIN, INT_MIN), Point(INT_MAX, INT_MAX) }) {
                const auto distance = [&corner](const UIWidgetPtr& child) {
                    const Rect& r = child->getRect();
                    return std::hypot(double(corner.x) - double((int64_t{ r.left() } + r.right()) / 2), double(corner.y) - double((int64_t{ r.top() } + r.bottom()) / 2));
                };
                double best = distance(children.front());
                for (const auto& child : children)
                    best = std::min(best, distance(child));
                const UIWidgetPtr nearest = parent->getNearestChild(corner);
                ASSERT_NE(nearest, nullptr);
                EXPECT_LE(distance(nearest), best * (1 + 1e-6) + 1);
            }

            const UIWidgetPtr inverted = make();
            parent->addChild(inverted);
            inverted->setRect(Rect::fromEdges(INT_MAX, INT_MAX, INT_MIN, INT_MIN));
            layout->update();
            ++placed;
            parent->destroy();
            poll();
        }
    EXPECT_EQ(placed, 3 * 4);
}

// Paddings and text offsets at the ends of the range: a widget sized to its text takes their
// sum held at the range (and at the text's own bound, 2^24), as do a text edit and the glyph
// rectangles of text events.
TEST_F(SaturatedEdgeTest, TextSizesOfHugePaddingsAndOffsetsHoldAtTheRange)
{
    for (const int64_t padding : { int64_t{ INT_MIN }, int64_t{ -1 }, int64_t{ INT_MAX } })
        for (const int64_t offset : { int64_t{ INT_MIN }, int64_t{ INT_MAX } }) {
            SCOPED_TRACE(testing::Message() << "padding " << padding << ", offset " << offset);
            const auto widget = std::make_shared<EdgeWidget>();
            widget->useFont(font);
            widget->place(Rect(0, 0, 100, 20));
            widget->setPaddings(int(padding));
            widget->setTextOffset(Point(int(offset), int(offset)));
            widget->setTextAutoResize(true);
            widget->setText("some text");
            // Glyphs 10 apart, 9 drawn, 12 high: the text is 89 wide and 12 high.
            const auto sized = [&](int64_t text) { return std::clamp<int64_t>(held(padding * 2 + offset + text), -(1 << 24), 1 << 24); };
            EXPECT_EQ(widget->getWidth(), sized(89));
            EXPECT_EQ(widget->getHeight(), sized(12));
            widget->place(Rect(0, 0, 100, 20));
            widget->resizeToText();
            EXPECT_EQ(widget->getRect(), Rect(0, 0, int(sized(89)), int(sized(12))));
            // Wrapped to the width less the offset.
            widget->setTextWrap(true);
            widget->setEventListener(EVENT_TEXT_CLICK);
            widget->drawText(widget->getRect());

            const auto edit = std::make_shared<TestTextEdit>();
            edit->useFont(font);
            edit->setRect(Rect(0, 0, 100, 20));
            edit->setPaddings(int(padding), int(padding), int(padding), int(padding));
            edit->setTextOffset(Point(int(offset), int(offset)));
            edit->setTextVerticalAutoResize(true);
            edit->setText("some text");
            // At top 0 the bottom edge holds at the range, one short of the lowest height.
            EXPECT_EQ(edit->getHeight(), held(held(12 + padding * 2 + offset) - 1) + 1);
            edit->setTextWrap(true);
            edit->wrapText();
            poll();
        }
}

// Each widget at an edge of the range, with each text alignment and paddings: its own drawing
// and its text stay on its side of the range, and its glyph rectangles and text-event regions
// meet its padding box.
TEST_F(SaturatedEdgeTest, WidgetsAtTheEdgeDrawTheirLookAndTextInsideThemselves)
{
    REQUIRE_GL_CONTEXT();
    startPools();
    const TexturePtr texture = std::make_shared<Texture>(std::make_shared<Image>(Size(16, 16), 4));
    int drawn = 0;
    for (const Rect& rect : EDGE_RECTS)
        for (const Fw::AlignmentFlag align : ALIGNMENTS)
            for (const int padding : { 0, 3, 12 })
                for (const bool colored : { false, true }) {
                    SCOPED_TRACE(testing::Message() << rect << ", align " << int(align) << ", padding " << padding << (colored ? ", coloured" : ""));
                    const auto widget = std::make_shared<EdgeWidget>();
                    widget->useFont(font);
                    widget->place(rect);
                    widget->setPaddings(padding);
                    widget->setLook(2, texture);
                    widget->setTextAlign(align);
                    widget->setEventListener(EVENT_TEXT_CLICK);
                    if (colored)
                        widget->setColoredText("{[text-event]ab[/text-event], red}c\n{de, #00ff00} [text-event]fg[/text-event]");
                    else
                        widget->setText("[text-event]ab[/text-event]c\nde [text-event]fg[/text-event]");
                    // Turned about its centre and clipping a child drawn over it.
                    widget->setRotationValue(90);
                    widget->setClipping(true);
                    const auto child = std::make_shared<EdgeWidget>();
                    widget->addChild(child);
                    child->useFont(font);
                    child->place(rect);
                    child->setLook(1, texture);
                    child->setText("child");
                    record([&] { widget->draw(rect, UI); }, [&] { expectOnTheSideOf(rect, recordedVertices()); });
                    widget->removeChild(child);
                    expectMeeting(widget->getPaddingRect(), widget->glyphRects(), true, "glyph");
                    expectMeeting(widget->getPaddingRect(), widget->regionRects(), false, "region");
                    // The regions answer the pointer where the text lies.
                    if (!widget->regionRects().empty()) {
                        EXPECT_NE(widget->getTextByPos(widget->regionRects().front().topLeft()), "");
                    }
                    // The same widget with its image tiled, framed by borders, or stretched to a
                    // fixed ratio. Tiles are recorded where they show: over the whole range they
                    // cover the screen (16-pixel tiles, 10-pixel ones in the middle of the frame),
                    // and no more than its cells, besides the widget's few other drawings.
                    constexpr int W = GlTestContext::WIDTH, H = GlTestContext::HEIGHT;
                    const bool overTheScreen = rect.intersection(Rect(0, 0, W, H)) == Rect(0, 0, W, H);
                    // At most `pieces` tilings of the screen in cells of `smallest`, at least `least` tiles.
                    const auto expectTiles = [&](int64_t pieces, const Size& smallest, int64_t least) {
                        const std::vector<float> vertices = recordedVertices();
                        expectOnTheSideOf(rect, vertices);
                        const auto tiles = int64_t(vertices.size() / 12);
                        EXPECT_LE(tiles, pieces * tilingtest::cellsSeen(W, H, smallest) + 64);
                        if (overTheScreen) {
                            EXPECT_GE(tiles, least);
                        }
                    };
                    const auto drawSelf = [&] { widget->drawSelf(UI); };
                    widget->setImageRepeated(true);
                    record(drawSelf, [&] { expectTiles(1, Size(16, 16), (W / 16) * (H / 16)); });
                    widget->setImageRepeated(false);
                    widget->setImageBorder(3);
                    record(drawSelf, [&] { expectTiles(9, Size(3, 3), (W / 10) * (H / 10)); });
                    widget->setImageBorder(0);
                    widget->setImageFixedRatio(true);
                    record([&] { widget->drawSelf(UI); }, [&] { expectOnTheSideOf(rect, recordedVertices()); });
                    child->destroy();
                    widget->destroy();
                    ++drawn;
                }
    EXPECT_EQ(drawn, 5 * 9 * 3 * 2);
}

// Tiled images on widgets grown tenfold up to the whole of int's range (a square and a list
// that grows tall), with textures down to one pixel, drawn onto UI surfaces of two sizes, as
// they are, inside a clipping parent and turned about their centre: each records no more tiles
// than the cells of what shows (one more per edge, a few pixels more when turned), and that
// bound is asserted first, before anything else looks at a frame. A widget that lies inside
// what shows records every tile of its image, and a small one those of its whole image that
// meet what shows, the same tiles in the same order.
TEST_F(SaturatedEdgeTest, TiledImagesRecordTheTilesThatShowWhateverTheWidgetsSize)
{
    REQUIRE_GL_CONTEXT();
    startPools();
    constexpr int BORDER = 3;
    enum Look
    {
        Plain,
        Clipped,
        Turned
    };
    struct Surface
    {
        Size size;
        int texture;
    };
    int drawn = 0;
    for (const Surface surface : { Surface{ Size(GlTestContext::WIDTH, GlTestContext::HEIGHT), 16 }, Surface{ Size(100, 60), 5 }, Surface{ Size(40, 30), 1 } }) {
        g_drawPool.get(UI)->resize(surface.size);
        const int s = surface.texture;
        const TexturePtr texture = std::make_shared<Texture>(std::make_shared<Image>(Size(s, s), 4));
        const Rect screen(0, 0, surface.size.width(), surface.size.height());
        const Rect clip = Rect(screen.width() / 4, screen.height() / 4, screen.width() / 2, screen.height() / 2);
        for (const bool bordered : { false, true })
            for (const Look look : { Plain, Clipped, Turned })
                for (int64_t extent = 1;; extent = extent < 1'000'000'000 ? extent * 10 : int64_t{ 1 } << 32) {
                    const int64_t left = screen.width() / 2 - extent / 2, top = screen.height() / 2 - extent / 2;
                    for (const Rect& rect : { Rect::fromEdgesClamped(left, top, left + extent - 1, top + extent - 1),
                             Rect::fromEdgesClamped(10, top, 10 + 199, top + extent - 1) }) {
                        SCOPED_TRACE(testing::Message() << "surface " << screen << ", texture " << s << (bordered ? ", bordered" : ", repeated") << ", look " << int(look) << ", rect " << rect);
                        const auto widget = std::make_shared<EdgeWidget>();
                        widget->place(rect);
                        widget->setImageTexture(texture);
                        if (bordered)
                            widget->setImageBorder(BORDER);
                        else
                            widget->setImageRepeated(true);
                        const UIWidgetPtr parent = make("parent");
                        parent->setRect(clip);
                        parent->setClipping(true);
                        parent->addChild(widget);
                        widget->place(rect);
                        if (look == Turned)
                            widget->setRotationValue(30);

                        // What shows, in the widget's coordinates; turned, a square around it.
                        const Rect shown = look == Clipped ? clip : screen;
                        const int64_t side = look == Turned ? int64_t(std::ceil(std::hypot(shown.width(), shown.height()))) + 8 : 0;
                        const int64_t seenWidth = look == Turned ? side : shown.width(), seenHeight = look == Turned ? side : shown.height();
                        // The pieces' tiles: the middle of the frame, its edges, its corners.
                        std::vector<Size> pieceTiles;
                        if (!bordered)
                            pieceTiles = { Size(s, s) };
                        else if (s > 2 * BORDER)
                            pieceTiles = { Size(s - 2 * BORDER, s - 2 * BORDER), Size(s - 2 * BORDER, BORDER), Size(s - 2 * BORDER, BORDER), Size(BORDER, s - 2 * BORDER), Size(BORDER, s - 2 * BORDER) };
                        int64_t bound = bordered ? 4 : 0;
                        for (const Size& tile : pieceTiles)
                            bound += tilingtest::cellsSeen(seenWidth, seenHeight, tile);

                        const auto draw = [&] {
                            if (look == Clipped)
                                parent->draw(clip, UI);
                            else
                                widget->draw(rect, UI);
                        };
                        std::vector<float> vertices;
                        record(draw, [&] { vertices = recordedVertices(); });
                        ASSERT_EQ(vertices.size() % 12, 0u);
                        ASSERT_LE(int64_t(vertices.size() / 12), bound);

                        // The whole image, built outside a recording where nothing cuts it, when
                        // it is small enough to build.
                        const Size smallest = bordered ? Size(std::min(s, BORDER), std::min(s, BORDER)) : Size(s, s);
                        if (look != Turned && tilingtest::wholeTiling(rect, smallest) <= 20'000) {
                            widget->drawImage(rect);
                            const std::vector<float>& whole = widget->imageCoords()->getVertexArray();
                            std::vector<float> showing;
                            for (size_t i = 0; i < whole.size(); i += 12) {
                                const Rect tile = Rect::fromEdges(int(whole[i]), int(whole[i + 1]), int(whole[i + 10]) - 1, int(whole[i + 11]) - 1);
                                if (tile.intersects(shown))
                                    showing.insert(showing.end(), whole.begin() + int64_t(i), whole.begin() + int64_t(i) + 12);
                            }
                            EXPECT_EQ(vertices, showing);
                            if (shown.intersection(rect) == rect) {
                                EXPECT_EQ(vertices, whole);
                            }
                        }
                        parent->destroy();
                        poll();
                        ++drawn;
                    }
                    if (extent == (int64_t{ 1 } << 32))
                        break;
                }
    }
    EXPECT_EQ(drawn, 3 * 2 * 3 * 11 * 2);
}

// A text edit at each edge, also scrolled to the ends of the range: it draws its placeholder,
// text, selection and cursor on its side of the range, its cursor moves between lines, and the
// points of the range map to text positions.
TEST_F(SaturatedEdgeTest, ATextEditAtTheEdgeLaysOutDrawsAndAnswersPositions)
{
    REQUIRE_GL_CONTEXT();
    startPools();
    int drawn = 0;
    for (const Rect& rect : EDGE_RECTS)
        for (const Fw::AlignmentFlag align : ALIGNMENTS)
            for (const bool wrapped : { false, true }) {
                SCOPED_TRACE(testing::Message() << rect << ", align " << int(align) << (wrapped ? ", wrapped" : ""));
                const auto edit = std::make_shared<TestTextEdit>();
                edit->useFont(font);
                edit->usePlaceholderFont(font);
                edit->setRect(rect);
                poll();
                // Paddings wider than the edit put its padding box past the end of the range.
                const int padding = rect.width() > 20 ? 2 : 12;
                edit->setPaddings(padding, padding, padding, padding);
                edit->setMultiline(true);
                edit->setTextWrap(wrapped);
                edit->setTextAlign(align);
                edit->setActive(true);
                edit->setPlaceholder("type here");
                record([&] { edit->drawSelf(UI); }, [&] { expectOnTheSideOf(rect, recordedVertices()); });

                edit->setText("hello there\nworld");
                edit->setCursorPos(3);
                edit->moveCursorVertically(false);
                edit->moveCursorVertically(true);
                edit->setSelection(1, 14);
                edit->blinkCursor();
                record([&] { edit->drawSelf(UI); }, [&] { expectOnTheSideOf(rect, recordedVertices()); });
                std::vector<Rect> glyphs;
                for (const auto& quad : edit->getGlyphQuads())
                    glyphs.push_back(quad.first);
                expectInside(edit->getPaddingRect(), glyphs, "glyph");
                expectInside(edit->getPaddingRect(), edit->selectionRects(), "selection");
                for (const int64_t x : EXTREMES)
                    for (const int64_t y : { int64_t{ INT_MIN }, int64_t{ rect.top() }, int64_t{ rect.bottom() }, int64_t{ INT_MAX } }) {
                        const int pos = edit->getTextPos(Point(int(x), int(y)));
                        EXPECT_TRUE(pos >= 0 && pos <= 17) << pos;
                    }
                // Scrolled by a script to the ends of the range.
                for (const int64_t scroll : { int64_t{ INT_MIN }, int64_t{ INT_MAX } }) {
                    edit->setTextVirtualOffset(Point(int(scroll), int(-scroll - 1)));
                    edit->setAutoScroll(false);
                    edit->setCursorPos(0);
                    record([&] { edit->drawSelf(UI); }, [&] { expectOnTheSideOf(rect, recordedVertices()); });
                    edit->setAutoScroll(true);
                    edit->setCursorPos(17);
                    edit->moveCursorVertically(true);
                }
                edit->wrapText();
                ++drawn;
            }
    EXPECT_EQ(drawn, 5 * 9 * 2);
}

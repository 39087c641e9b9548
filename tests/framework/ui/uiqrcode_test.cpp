// The QR-code widget: the texture made from its text, the widget size it leads to, the stored
// border, the style properties, texts that do not encode, and the drawn modules.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <qrcodegen/qrcodegen.hpp>

#include "framework/graphics/gltestsupport.h"
#include "framework/graphics/images/texture.h"
#include "framework/ui/uifixture.h"
#include "framework/ui/uiqrcode.h"
#include "framework/ztml/ztmlnode.h"

namespace {

// Opens the inherited style parser and the texture member to the tests, so they can feed style
// nodes straight in and see whether an image exists.
class QrWidget : public UIQrCode
{
public:
    using UIQrCode::parseCustomStyle;
    const TexturePtr& imageTexture() const { return m_imageTexture; }
};

// "HELLO" fits the smallest code, 21 modules a side.
const std::string SHORT_TEXT = "HELLO";
constexpr int SHORT_MODULES = 21;

// The properties become children of the node in the order given, which the order cases and the
// atIndex(1) lookup further down depend on.
ZTMLNodePtr qrCodeStyle(const StyleProperties& properties) { return makeStyleNode("UIQrCode", properties); }

// Gives each test a fresh widget held by the fixture. The texture size limit is global state, so
// it is saved before being raised and put back afterwards, or the value would leak into later
// tests.
class UIQrCodeTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        // Base before derived: the next declaration names UIQrCode as its parent class.
        g_lua.declareClass<UIQrCode, UIWidget>();
        g_lua.declareClass<QrWidget, UIQrCode>();
        m_previousMaxTextureSize = g_graphics.getMaxTextureSize();
        g_graphics.setMaxTextureSize(4096);
        widget = std::make_shared<QrWidget>();
    }

    void TearDown() override
    {
        // The widget goes first, while everything the base fixture set up is still there.
        widget.reset();
        g_graphics.setMaxTextureSize(m_previousMaxTextureSize);
        UIFixture::TearDown();
    }

    // Without a texture this gives a default Size, so a case can expect "no image" by comparing
    // with Size().
    Size textureSize() const
    {
        const TexturePtr& texture = widget->imageTexture();
        return texture ? texture->getSize() : Size();
    }

    std::shared_ptr<QrWidget> widget;

private:
    int m_previousMaxTextureSize{ -1 };
};

} // namespace

TEST_F(UIQrCodeTest, NewWidgetHasNoCodeBorderOneAndNoImage)
{
    EXPECT_EQ(widget->getCode(), "");
    EXPECT_EQ(widget->getCodeBorder(), 1);
    EXPECT_EQ(widget->imageTexture(), nullptr);
}

TEST_F(UIQrCodeTest, TextureHasOneTexelPerModuleWithTheBorderOnEachSide)
{
    // 2953 bytes is the largest binary payload of a code; medium correction holds fewer.
    const std::string longText(1000, 'x');
    // The module count comes from the encoder itself rather than a fixed number, and holds for the
    // widget only while both encode at medium correction.
    const int longModules = qrcodegen::QrCode::encodeText(longText.c_str(), qrcodegen::QrCode::Ecc::MEDIUM).getSize();
    // Guards the test's premise: the long text has to lead to a larger code than the short one, or
    // its case would add nothing.
    ASSERT_GT(longModules, SHORT_MODULES);

    const struct
    {
        std::string text;
        int border;
        // The modules plus the border on both sides, so a border of 4 gives 21 + 2 * 4 = 29.
        int side;
    } cases[] = {
        { SHORT_TEXT, 1, SHORT_MODULES + 2 },
        { SHORT_TEXT, 0, SHORT_MODULES },
        { SHORT_TEXT, 4, SHORT_MODULES + 8 },
        { longText, 2, longModules + 4 },
    };
    for (const auto& c : cases) {
        // The cases have no names, so text length and border together identify the one that
        // failed.
        SCOPED_TRACE(c.text.size());
        SCOPED_TRACE(c.border);
        // One widget serves all the cases, so each call also has to replace the image and text
        // left by the previous one.
        widget->setCode(c.text, c.border);
        EXPECT_EQ(textureSize(), Size(c.side, c.side));
        EXPECT_EQ(widget->getCode(), c.text);
        // The border given to setCode is for this image only.
        EXPECT_EQ(widget->getCodeBorder(), 1);
    }
}

TEST_F(UIQrCodeTest, WidgetTakesTheTextureSizeWhereItHasNoneOrAutoResizes)
{
    const int side = SHORT_MODULES + 2;
    const struct
    {
        const char* name;
        Rect rect;
        bool autoResize;
        // Each dimension is settled separately: 100 x 0 becomes 100 x 23, because only the zero
        // height is taken from the texture.
        Rect expected;
    } cases[] = {
        { "no size", Rect(5, 7, 0, 0), false, Rect(5, 7, side, side) },
        { "fixed size", Rect(5, 7, 100, 100), false, Rect(5, 7, 100, 100) },
        { "fixed size, auto-resize", Rect(5, 7, 100, 100), true, Rect(5, 7, side, side) },
        { "width only", Rect(5, 7, 100, 0), false, Rect(5, 7, 100, side) },
        { "height only", Rect(5, 7, 0, 60), false, Rect(5, 7, side, 60) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new widget each time, since a size taken from an earlier code would count as a fixed
        // size in the next case.
        widget = std::make_shared<QrWidget>();
        widget->setRect(c.rect);
        widget->setImageAutoResize(c.autoResize);
        widget->setCode(SHORT_TEXT, 1);
        EXPECT_EQ(widget->getRect(), c.expected);
        EXPECT_EQ(textureSize(), Size(side, side));
    }
}

TEST_F(UIQrCodeTest, CodeBorderIsStoredAndRedrawsTheStoredText)
{
    // After the first code the widget is 29 wide and would keep that size; auto-resize lets it
    // follow the second texture down to 25.
    widget->setImageAutoResize(true);
    widget->setCode(SHORT_TEXT, 4);
    EXPECT_EQ(textureSize(), Size(SHORT_MODULES + 8, SHORT_MODULES + 8));

    // The redraw uses the new stored border, not the 4 last passed to setCode: 21 + 2 * 2 = 25.
    widget->setCodeBorder(2);
    EXPECT_EQ(widget->getCodeBorder(), 2);
    EXPECT_EQ(widget->getCode(), SHORT_TEXT);
    EXPECT_EQ(textureSize(), Size(SHORT_MODULES + 4, SHORT_MODULES + 4));
    EXPECT_EQ(widget->getSize(), Size(SHORT_MODULES + 4, SHORT_MODULES + 4));

    // Without a text there is nothing to redraw, but the border is still kept for the next one.
    widget->setCode("", 1);
    widget->setCodeBorder(3);
    EXPECT_EQ(widget->getCodeBorder(), 3);
    EXPECT_EQ(widget->imageTexture(), nullptr);
}

TEST_F(UIQrCodeTest, EmptyTextRemovesTheImageAndTheTextButKeepsTheSize)
{
    widget->setCode(SHORT_TEXT, 1);
    ASSERT_NE(widget->imageTexture(), nullptr);
    // Taken after the code was set, so it holds the 23 x 23 size that has to survive the removal
    // of the image.
    const Rect rect = widget->getRect();

    widget->setCode("", 1);
    EXPECT_EQ(widget->imageTexture(), nullptr);
    EXPECT_EQ(widget->getCode(), "");
    EXPECT_EQ(widget->getRect(), rect);
}

TEST_F(UIQrCodeTest, TextTooLongForACodeLogsTheEncoderErrorAndLeavesNoImage)
{
    widget->setCode(SHORT_TEXT, 1);
    const Rect rect = widget->getRect();
    // Longer than the 2953 bytes a code can hold at most, so encoding fails at any correction
    // level.
    const std::string tooLong(3000, 'x');

    widget->setCode(tooLong, 1);
    poll();
    EXPECT_EQ(widget->imageTexture(), nullptr);
    // The widget stays consistent: the new text without an image, its size and border as they were.
    EXPECT_EQ(widget->getCode(), tooLong);
    EXPECT_EQ(widget->getCodeBorder(), 1);
    EXPECT_EQ(widget->getRect(), rect);
    const auto errors = logged(Fw::LogError);
    // Has to stop the test on a mismatch, because errors[0] is read next.
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 matches only at the start, so the encoder's own wording after the
    // prefix is left open. The output is cut to 80 characters because the message contains the
    // whole 3000-character text.
    EXPECT_EQ(errors[0].rfind("Failed to encode qr-code: '" + tooLong + "': ", 0), 0u) << errors[0].substr(0, 80);

    // A later text that fits shows again.
    widget->setCode(SHORT_TEXT, 1);
    EXPECT_EQ(textureSize(), Size(SHORT_MODULES + 2, SHORT_MODULES + 2));
}

TEST_F(UIQrCodeTest, StylePropertiesApplyInNodeOrder)
{
    const int withThree = SHORT_MODULES + 6;
    const struct
    {
        const char* name;
        // A vector of pairs rather than a map, because the order of the properties is what is
        // being tested.
        std::vector<std::pair<std::string, std::string>> properties;
        Size texture;
        int border;
        std::string code;
    } cases[] = {
        // The border first re-renders the empty text (nothing), then the text uses it.
        { "border then code", { { "code-border", "3" }, { "code", SHORT_TEXT } }, Size(withThree, withThree), 3, SHORT_TEXT },
        { "code then border", { { "code", SHORT_TEXT }, { "code-border", "3" } }, Size(withThree, withThree), 3, SHORT_TEXT },
        { "code alone uses the stored border", { { "code", SHORT_TEXT } }, Size(SHORT_MODULES + 2, SHORT_MODULES + 2), 1, SHORT_TEXT },
        { "quoted code", { { "code", "\"" + SHORT_TEXT + "\"" } }, Size(SHORT_MODULES + 2, SHORT_MODULES + 2), 1, SHORT_TEXT },
        { "border alone", { { "code-border", "5" } }, Size(), 5, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        widget = std::make_shared<QrWidget>();
        widget->setImageAutoResize(true);
        widget->parseCustomStyle(qrCodeStyle(c.properties));
        EXPECT_EQ(textureSize(), c.texture);
        EXPECT_EQ(widget->getCodeBorder(), c.border);
        EXPECT_EQ(widget->getCode(), c.code);
    }
}

TEST_F(UIQrCodeTest, StyleSkipsNullPropertiesAndRejectsABorderThatIsNoNumber)
{
    auto node = qrCodeStyle({ { "code", SHORT_TEXT }, { "code-border", "6" } });
    // Index 1 is code-border. Once null, its 6 is ignored, so the border stays 1 and the texture
    // is 21 + 2 = 23 wide.
    node->atIndex(1)->setNull(true);
    widget->parseCustomStyle(node);
    EXPECT_EQ(widget->getCodeBorder(), 1);
    EXPECT_EQ(textureSize(), Size(SHORT_MODULES + 2, SHORT_MODULES + 2));

    // The failed parse must leave the stored border as it was.
    EXPECT_ANY_THROW(widget->parseCustomStyle(qrCodeStyle({ { "code-border", "wide" } })));
    EXPECT_EQ(widget->getCodeBorder(), 1);
}

TEST_F(UIQrCodeTest, FullStyleApplicationReachesTheQrProperties)
{
    // Goes through applyStyle, where the tests above call parseCustomStyle directly, so it also
    // covers the path from general styling to the QR properties.
    widget->applyStyle(qrCodeStyle({ { "code", SHORT_TEXT }, { "code-border", "2" } }));
    EXPECT_EQ(widget->getCode(), SHORT_TEXT);
    EXPECT_EQ(widget->getCodeBorder(), 2);
    EXPECT_EQ(textureSize(), Size(SHORT_MODULES + 4, SHORT_MODULES + 4));
}

namespace {

// Draws the widget through the foreground pool on Mesa's software renderer.
class UIQrCodeDrawTest : public UIQrCodeTest
{
protected:
    void SetUp() override
    {
        UIQrCodeTest::SetUp();
        REQUIRE_GL_CONTEXT();
        startPainterAndPools();
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(Size(GlTestContext::WIDTH, GlTestContext::HEIGHT));
        // Set last, so TearDown stops the pools only if SetUp got as far as starting them.
        m_poolsReady = true;
    }

    void TearDown() override
    {
        if (m_poolsReady) {
            // The texture goes before the pools that may hold it.
            widget.reset();
            stopPainterAndPools();
        }
        // The base resets the widget again, which does nothing on an already empty pointer.
        UIQrCodeTest::TearDown();
    }

    // preDraw records the widget's drawing into the pool and draw() then renders it, so pixels can
    // be read back only after this returns.
    void drawWidget()
    {
        g_drawPool.preDraw(
            DrawPoolType::FOREGROUND, [&] { widget->drawSelf(DrawPoolType::FOREGROUND); }, nullptr,
            Rect(0, 0, GlTestContext::WIDTH, GlTestContext::HEIGHT), Rect(), Color::alpha);
        g_drawPool.draw();
    }

private:
    bool m_poolsReady{ false };
};

} // namespace

TEST_F(UIQrCodeDrawTest, ModulesAreBlackOnWhiteWithTheQuietZone)
{
    const int border = 2;
    const qrcodegen::QrCode expectedCode = qrcodegen::QrCode::encodeText(SHORT_TEXT.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
    const int side = expectedCode.getSize() + 2 * border;

    // With no size of its own the widget takes the texture's 25 x 25, giving one pixel per module.
    // The pixel comparison relies on that, hence the assertion on the rectangle before drawing.
    widget->setRect(Rect(10, 20, 0, 0));
    widget->setCode(SHORT_TEXT, border);
    ASSERT_EQ(widget->getRect(), Rect(10, 20, side, side));
    drawWidget();

    // Each frame starts cleared to black: the white quiet zone shows where the code ends.
    Picture expected(GlTestContext::WIDTH, GlTestContext::HEIGHT, { 0, 0, 0, 255 });
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Subtracting the border maps texels to modules: x = 2 is module 0, while x = 0 asks
            // for module -2. The encoder reports coordinates outside the code as light, which
            // yields the white quiet zone.
            const bool dark = expectedCode.getModule(x - border, y - border);
            expected.at(10 + x, 20 + y) = dark ? Rgba{ 0, 0, 0, 255 } : Rgba{ 255, 255, 255, 255 };
        }
    }
    // Compares the whole surface, so anything drawn outside the code's square fails too.
    EXPECT_PICTURE(Picture::read(GlTestContext::WIDTH, GlTestContext::HEIGHT), expected, 2, false);
}

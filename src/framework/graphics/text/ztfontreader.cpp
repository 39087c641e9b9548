/*
 * Builds a bitmap font from a ZTML document that describes a grid of equal glyph cells in an
 * image. The description is read and checked first, since the grid arithmetic divides by its
 * values; then the texture is fetched and a width found for each glyph, either fixed or measured
 * from the image's alpha. Codes follow the grid row by row from the first glyph on. Faults throw,
 * and because the font is held locally until the end, a throw discards it.
 */
#include "framework/graphics/text/ztfontreader.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "framework/core/exception.h"
#include "framework/core/size.h"
#include "framework/core/stringutils.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/images/texturemanager.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/ztml/ztmldocument.h"

namespace {

struct FontDescription
{
    std::string name;
    std::string textureFile;
    Size cellSize;
    int spaceWidth{ 0 };
    int height{ 0 };
    int yOffset{ 0 };
    int firstGlyph{ 32 };
    Size spacing{ 0, 0 };
    // When unset, the widths are measured from the image's pixels.
    std::optional<int> fixedGlyphWidth;
};

// Nodes fetched with `at` are required, while the others fall back to the defaults given here; a
// space is as wide as a whole cell unless the document says otherwise. The texture path is
// resolved against the document's own location.
FontDescription describe(const ZTMLDocumentPtr& document, const ZTMLNodePtr& node)
{
    FontDescription description;
    description.name = node->at("name")->value();
    description.textureFile = stdext::resolvePath(node->at("texture")->value(), document->source());
    description.cellSize = node->at("glyph-size")->value<Size>();
    description.spaceWidth = node->valueAt<int>("space-width", description.cellSize.width());
    description.height = node->at("height")->value<int>();
    description.yOffset = node->valueAt<int>("y-offset", 0);
    description.firstGlyph = node->valueAt<int>("first-glyph", 32);
    if (const ZTMLNodePtr spacing = node->get("spacing"))
        description.spacing = spacing->value<Size>();
    if (const ZTMLNodePtr fixed = node->get("fixed-glyph-width"))
        description.fixedGlyphWidth = fixed->value<int>();

    // Without one whole cell the grid arithmetic has no meaning.
    if (description.cellSize.width() <= 0 || description.cellSize.height() <= 0)
        throw stdext::exception("glyph-size {} {} must be positive", description.cellSize.width(),
            description.cellSize.height());
    if (description.fixedGlyphWidth && *description.fixedGlyphWidth <= 0)
        throw stdext::exception("fixed-glyph-width {} must be positive", *description.fixedGlyphWidth);
    // The code indexes arrays of GLYPH_COUNT entries, so a negative start would reach outside
    // them.
    if (description.firstGlyph < 0 || description.firstGlyph >= BitmapFont::GLYPH_COUNT)
        throw stdext::exception("first-glyph {} must be 0 to {}", description.firstGlyph, BitmapFont::GLYPH_COUNT - 1);
    return description;
}

// The glyph's source rectangle; sizes near INT_MAX would put its edges outside int.
Rect glyphRect(int code, int left, int top, const Size& size)
{
    const auto fits = [](int origin, int length) {
        // Computed in 64 bits so that the check itself cannot overflow: origin 10 with length
        // 2147483647 gives an edge of 2147483656, which is refused.
        const int64_t edge = int64_t{ origin } + length - 1;
        return edge >= std::numeric_limits<int>::min() && edge <= std::numeric_limits<int>::max();
    };
    if (!fits(left, size.width()) || !fits(top, size.height()))
        throw stdext::exception("glyph {} of {}x{} at {},{} lies outside the coordinate range", code, size.width(),
            size.height(), left, top);
    return Rect(left, top, size.width(), size.height());
}

// Guarantees at least one cell per row, without which the division and remainder by cellsPerRow
// would be by zero.
void requireWholeCell(const std::string& what, const Size& size, const Size& cell)
{
    if (size.width() < cell.width() || size.height() < cell.height())
        throw stdext::exception("{} of {}x{} is smaller than one glyph cell of {}x{}", what, size.width(), size.height(),
            cell.width(), cell.height());
}

uint8_t alphaAt(const Image& image, int x, int y)
{
    const int bpp = image.getBpp();
    // Pixels of 2 or 4 bytes carry alpha in their last byte; other formats count as opaque. In a
    // 4-byte image 128 wide, x = 3 and y = 2 read byte (256 + 3) * 4 + 3 = 1039.
    if (bpp != 2 && bpp != 4)
        return 255;
    return image.getPixels()[(size_t(y) * size_t(image.getWidth()) + size_t(x)) * size_t(bpp) + size_t(bpp - 1)];
}

// Each glyph is as wide as its rightmost column holding a non-transparent pixel; an empty cell
// keeps the full width. Rows that lie below the image count as transparent.
std::array<int, BitmapFont::GLYPH_COUNT> measureWidths(const FontDescription& description)
{
    const ImagePtr image = Image::load(description.textureFile);
    if (!image)
        throw stdext::exception("unable to read the glyph image '{}'", description.textureFile);
    requireWholeCell("image '" + description.textureFile + "'", image->getSize(), description.cellSize);

    const int cellWidth = description.cellSize.width();
    const int cellHeight = description.cellSize.height();
    // Rounds down, so a partial cell at the right edge is not used.
    const int cellsPerRow = image->getWidth() / cellWidth;
    std::array<int, BitmapFont::GLYPH_COUNT> widths{};
    for (int code = description.firstGlyph; code < BitmapFont::GLYPH_COUNT; ++code) {
        const int index = code - description.firstGlyph;
        // With first glyph 32, 16 cells per row and cells of 16x16, code 65 has index 33 and so
        // lies at left 16, top 32.
        const int left = (index % cellsPerRow) * cellWidth;
        const int top = (index / cellsPerRow) * cellHeight;
        // The height comes unchecked from the document, so the sum is made in 64 bits before it is
        // cut to the image. It is the font's height, not the cell's, that sets how many rows are
        // scanned.
        const int bottom = int(std::min<int64_t>(int64_t{ top } + description.height, image->getHeight()));
        int width = cellWidth;
        // Going from right to left, the first column with a visible pixel decides: a hit at left +
        // 5 gives a width of 6.
        for (int x = left + cellWidth - 1; x >= left; --x) {
            bool opaque = false;
            for (int y = top; y < bottom && !opaque; ++y)
                opaque = alphaAt(*image, x, y) != 0;
            if (opaque) {
                width = x - left + 1;
                break;
            }
        }
        widths[code] = width;
    }
    return widths;
}

} // namespace

ZTFontReader::Result ZTFontReader::read(const std::string& file)
{
    const ZTMLDocumentPtr document = ZTMLDocument::parse(file);
    const ZTMLNodePtr node = document->at("Font");
    const FontDescription description = describe(document, node);

    Result result;
    result.isDefault = node->valueAt<bool>("default", false);
    result.isWidgetDefault = node->valueAt<bool>("widget-default", false);

    auto font = std::make_shared<BitmapFont>(description.name);
    font->setGlyphHeight(description.height);
    font->setYOffset(description.yOffset);
    font->setFirstGlyph(description.firstGlyph);
    font->setGlyphSpacing(description.spacing);
    result.font = font;

    // A missing image still gives a font; it draws nothing and measures every glyph as 0 wide.
    const TexturePtr texture = g_textures.getTexture(description.textureFile, false);
    if (!texture)
        return result;
    // The texture and the image that measureWidths loads are separate objects, so each is checked
    // before its width is divided into cells.
    requireWholeCell("texture '" + description.textureFile + "'", texture->getSize(), description.cellSize);

    std::array<int, BitmapFont::GLYPH_COUNT> widths{};
    if (description.fixedGlyphWidth)
        widths.fill(*description.fixedGlyphWidth);
    else
        widths = measureWidths(description);

    const int height = description.height;
    std::array<Size, BitmapFont::GLYPH_COUNT> sizes{};
    for (int code = description.firstGlyph; code < BitmapFont::GLYPH_COUNT; ++code)
        sizes[code] = Size(widths[code], height);
    // These replace the widths found above, even a fixed one. An empty space cell would otherwise
    // measure as a full cell.
    sizes[' '].setWidth(description.spaceWidth);
    sizes[127].setWidth(1);
    sizes['\n'] = Size(1, height);

    const int cellWidth = description.cellSize.width();
    const int cellsPerRow = texture->getWidth() / cellWidth;
    for (int code = 0; code < BitmapFont::GLYPH_COUNT; ++code) {
        const auto c = uint8_t(code);
        font->setGlyphSize(c, sizes[code]);
        // Codes before the first glyph have no cell in the grid, and their index would be
        // negative. They keep the size set above, which is 0 except for the special codes, and get
        // no coordinates or advance.
        if (code < description.firstGlyph)
            continue;
        const int index = code - description.firstGlyph;
        const int left = (index % cellsPerRow) * cellWidth;
        const int top = (index / cellsPerRow) * description.cellSize.height();
        font->setGlyphTextureCoords(c, glyphRect(code, left, top, sizes[code]));
        // Taken from the adjusted sizes, so the space advances by space-width.
        font->setGlyphAdvance(c, sizes[code].width());
    }
    font->setTexture(texture);
    return result;
}

/*
 * Turns a TrueType or OpenType file into one bitmap font by rendering the codes 32 to 255 once and
 * drawing the kept bitmaps into a grid atlas. The order is fixed: the file is read into memory,
 * the calling thread opens faces and strokers, slices on the worker pool measure glyphs and keep
 * their bitmaps, and then the atlas is drawn and the font filled in. The slices share one atomic
 * counter that hands each code to a single thread, so the per-code arrays need no lock. The
 * largest glyph fixes the cell size, so measuring must be complete before the atlas is made. Every
 * load shares one FreeType library handle, which has to be created first.
 */
#include "framework/graphics/text/ttfloader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <fmt/format.h>

#include "framework/core/logger.h"
#include "framework/core/workerpool.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/glyphatlas.h"
#include "framework/resources/resourcemanager.h"

namespace {

// True exactly while s_library holds a live handle; load() refuses to start without it.
bool s_initialized = false;
FT_Library s_library = nullptr;

constexpr int FIRST_CODE = 32;
// Inclusive. The range holds 224 codes, which makes 28 claims of 8.
constexpr int LAST_CODE = 255;
// More threads gain little: each opens the face again, and the pool also draws the frame's passes.
constexpr int MAX_MEASURERS = 4;
// Codes are claimed a few at a time: a thread that starts late, or is held up, leaves the rest
// to the others.
constexpr int CODES_PER_CLAIM = 8;

// FT_Face is itself a pointer type, so the owning pointer is declared on the type it points to.
// The deleter runs only for a face that was really opened.
struct FaceDeleter
{
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

struct StrokerDeleter
{
    void operator()(FT_Stroker stroker) const { FT_Stroker_Done(stroker); }
};
using StrokerPtr = std::unique_ptr<std::remove_pointer_t<FT_Stroker>, StrokerDeleter>;

// Owns whatever glyph FreeType leaves in it, also after a failed transformation.
struct GlyphHolder
{
    FT_Glyph glyph{ nullptr };
    GlyphHolder() = default;
    // A copy would free the same glyph twice.
    GlyphHolder(const GlyphHolder&) = delete;
    GlyphHolder& operator=(const GlyphHolder&) = delete;
    ~GlyphHolder()
    {
        if (glyph)
            FT_Done_Glyph(glyph);
    }
    // Only meaningful once the glyph's format is bitmap: the cast checks nothing and would read an
    // outline glyph's fields as bitmap fields.
    FT_BitmapGlyph bitmapGlyph() const { return reinterpret_cast<FT_BitmapGlyph>(glyph); }
};

// Whole pixels. `left` and `top` place the bitmap relative to the pen position on the baseline,
// with `top` counted upwards. A code that could not be loaded keeps zeros throughout, which the
// later steps read as nothing to draw.
struct GlyphMetrics
{
    int width{ 0 };
    int rows{ 0 };
    int left{ 0 };
    int top{ 0 };
    int advance{ 0 };
};

// The two failures differ in what the caller keeps: after COPY_FAILED the glyph still gets its
// advance, after FAILED all its metrics stay 0.
enum class StrokeResult
{
    OK,
    COPY_FAILED,
    FAILED
};

// The outline now in the slot, stroked on its outside border and made a bitmap.
StrokeResult strokeSlot(FT_GlyphSlot slot, FT_Stroker stroker, GlyphHolder& out)
{
    if (FT_Get_Glyph(slot, &out.glyph) != 0) {
        // The holder's destructor frees any non-null pointer, so a failed copy must leave null
        // behind.
        out.glyph = nullptr;
        return StrokeResult::COPY_FAILED;
    }
    // The flags select the outside border and let FreeType free the unstroked copy when it
    // replaces it. The same pointer then holds the stroked outline, so the holder still owns
    // exactly one glyph.
    if (FT_Glyph_StrokeBorder(&out.glyph, stroker, false, true) != 0)
        return StrokeResult::FAILED;
    if (out.glyph->format == FT_GLYPH_FORMAT_OUTLINE && FT_Glyph_To_Bitmap(&out.glyph, FT_RENDER_MODE_NORMAL, nullptr, true) != 0)
        return StrokeResult::FAILED;
    return out.glyph->format == FT_GLYPH_FORMAT_BITMAP ? StrokeResult::OK : StrokeResult::FAILED;
}

// Row k counted from the top, whichever way the pitch runs.
const uint8_t* bitmapRow(const FT_Bitmap& bitmap, int k)
{
    const int stride = std::abs(bitmap.pitch);
    // With a negative pitch the rows are taken as stored bottom first. For 10 rows and a pitch of
    // -12, k = 0 gives row 9 and so byte offset 108.
    const int row = bitmap.pitch >= 0 ? k : int(bitmap.rows) - 1 - k;
    return bitmap.buffer + size_t(row) * size_t(stride);
}

// Must hold before bitmapRow is used, which would otherwise do arithmetic on a null buffer.
bool hasPixels(const FT_Bitmap& bitmap) { return bitmap.buffer && bitmap.pitch != 0; }

// Only `text` is lowered, so `suffix` must be given in lower case: "Sans.TTF" matches ".ttf". The
// cast to unsigned char matters because std::tolower is undefined for negative values.
bool endsWithNoCase(const std::string& text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[text.size() - suffix.size() + i]);
        if (std::tolower(c) != suffix[i])
            return false;
    }
    return true;
}

// Serves a single load: run() uses up the code counter, which is never set back. It is created and
// destroyed on the calling thread, and closes all its faces and strokers when it goes.
class TTFRasterizer
{
public:
    TTFRasterizer(const std::string& file, int size, int strokeWidth, const Color& strokeColor) :
        m_file(file), m_size(size), m_strokeWidth(strokeWidth), m_strokeColor(strokeColor)
    { }

    BitmapFontPtr run();

private:
    // A face and a stroker serve one thread at a time: each thread that measures glyphs has its own.
    struct Measurer
    {
        FacePtr face;
        // Null when the font has no stroke.
        StrokerPtr stroker;
    };

    bool readFile();
    FacePtr openFace();
    bool openMeasurers(int count);
    void measure(const Measurer& measurer);
    void measureGlyph(const Measurer& measurer, int code);
    void keepFill(FT_GlyphSlot slot, int code);
    void draw(GlyphAtlas& atlas);
    void drawPlain(GlyphAtlas& atlas, const Point& cell, const GlyphMetrics& metrics, FT_BitmapGlyph fill);
    void drawStroked(GlyphAtlas& atlas, const Point& cell, const GlyphMetrics& metrics, FT_BitmapGlyph outline,
        FT_BitmapGlyph fill);
    BitmapFontPtr makeFont(const GlyphAtlas& atlas) const;

    // A reference, so the caller's string must outlive this object.
    const std::string& m_file;
    const int m_size;
    const int m_strokeWidth;
    const Color m_strokeColor;

    std::string m_contents; // FreeType reads it as long as the faces live
    // Declared after m_contents and therefore destroyed before it, so the faces close while the
    // bytes they read still exist.
    std::vector<Measurer> m_measurers;
    std::atomic<int> m_nextCode{ FIRST_CODE };
    // True only when every measurer has a stroker. The measuring threads read it without a lock,
    // so it must be settled before they start.
    bool m_stroked{ false };
    // Each code is written by the one thread that claimed it.
    std::array<GlyphMetrics, 256> m_metrics{};
    // The bitmaps made while measuring, kept for drawing: loading, stroking and rendering each
    // glyph a second time took half of a font's time. Only a stroked font has outlines.
    std::array<GlyphHolder, 256> m_outlines;
    // An entry stays null when the glyph has no pixels or could not be copied.
    std::array<GlyphHolder, 256> m_fills;
    // Where each glyph lies in the atlas; an empty rectangle for codes that draw nothing.
    std::array<Rect, 256> m_sources{};
    Size m_largest{ 0, 0 };
};

// "Sans" becomes "Sans.ttf" and is looked up first as "/data/fonts/ttf/Sans.ttf", then without the
// leading slash. A name that starts with a slash is tried only as it stands. The first candidate
// that exists is final: if it reads as empty, the load fails without trying the next.
bool TTFRasterizer::readFile()
{
    std::string path = m_file;
    if (!endsWithNoCase(path, ".ttf") && !endsWithNoCase(path, ".otf"))
        path += ".ttf";

    std::vector<std::string> candidates;
    if (path.starts_with('/'))
        candidates.push_back(path);
    else {
        candidates.push_back("/data/fonts/ttf/" + path);
        candidates.push_back("data/fonts/ttf/" + path);
    }
    const auto found = std::find_if(candidates.begin(), candidates.end(),
        [](const std::string& candidate) { return g_resources.fileExists(candidate); });
    if (found == candidates.end()) {
        g_logger.error("TTF font file not found: {} (searched in /data/fonts/ and other locations)", m_file);
        return false;
    }
    m_contents = g_resources.readFileContents(*found);
    if (m_contents.empty()) {
        g_logger.error("Failed to read TTF file: {}", m_file);
        return false;
    }
    return true;
}

FacePtr TTFRasterizer::openFace()
{
    FT_Face face = nullptr;
    // Index 0 takes the first face in the file. FreeType does not copy the bytes, so m_contents
    // must not change while a face is open; several faces can read it together.
    if (FT_New_Memory_Face(s_library, reinterpret_cast<const FT_Byte*>(m_contents.data()), FT_Long(m_contents.size()), 0,
            &face)
        != 0) {
        g_logger.error("Failed to load TTF font: {}", m_file);
        return nullptr;
    }
    // Ownership is taken before the size is set, so that the failure path below closes the face.
    FacePtr opened(face);
    // A width of 0 tells FreeType to use the same value as the height.
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(m_size)) != 0) {
        g_logger.error("Failed to set font size: {}", m_file);
        return nullptr;
    }
    return opened;
}

// Faces and strokers are made and dropped on the calling thread only: FreeType lets threads
// share its library as long as its faces are not made or dropped at once.
bool TTFRasterizer::openMeasurers(int count)
{
    // The vector gets its full size before anything is opened, and one face that fails ends the
    // whole load; those already open are closed with the vector.
    m_measurers.resize(size_t(count));
    for (Measurer& measurer : m_measurers) {
        measurer.face = openFace();
        if (!measurer.face)
            return false;
    }
    if (m_strokeWidth <= 0)
        return true;
    for (Measurer& measurer : m_measurers) {
        FT_Stroker stroker = nullptr;
        if (FT_Stroker_New(s_library, &stroker) != 0) {
            g_logger.error("Failed to create FreeType stroker");
            // The font is made without a stroke, by every thread alike.
            for (Measurer& other : m_measurers)
                other.stroker.reset();
            return true;
        }
        measurer.stroker.reset(stroker);
        // The radius is in 26.6 fixed point, hence the factor 64: a width of 2 is passed as 128
        // and widens the outline by 2 pixels on each side.
        FT_Stroker_Set(stroker, FT_Fixed(m_strokeWidth) * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    }
    m_stroked = true;
    return true;
}

// Claims codes until none is left.
void TTFRasterizer::measure(const Measurer& measurer)
{
    // The first claim covers 32 to 39 and the last 248 to 255; a thread that then draws 256 stops.
    // Each thread overshoots once, so the counter ends above LAST_CODE.
    for (int first = m_nextCode.fetch_add(CODES_PER_CLAIM); first <= LAST_CODE;
         first = m_nextCode.fetch_add(CODES_PER_CLAIM)) {
        for (int code = first; code < first + CODES_PER_CLAIM && code <= LAST_CODE; ++code)
            measureGlyph(measurer, code);
    }
}

// Fills m_metrics, m_fills and, for a stroked font, m_outlines at index `code` and touches no
// other shared data, which is what lets several threads run it at once.
void TTFRasterizer::measureGlyph(const Measurer& measurer, int code)
{
    FT_Face face = measurer.face.get();
    if (FT_Load_Char(face, FT_ULong(code), 0) != 0)
        return;
    const FT_GlyphSlot glyph = face->glyph;
    GlyphMetrics& metrics = m_metrics[code];
    // The advance comes in 1/64 pixel, and adding 32 rounds it to the nearest pixel: 500 becomes
    // 532 >> 6 = 8. A stroke of width 2 makes that 10.
    const int advance = int((glyph->advance.x + 32) >> 6) + (m_stroked ? m_strokeWidth : 0);
    if (m_stroked) {
        GlyphHolder& stroked = m_outlines[code];
        const StrokeResult result = strokeSlot(glyph, measurer.stroker.get(), stroked);
        if (result == StrokeResult::COPY_FAILED)
            metrics.advance = advance;
        if (result != StrokeResult::OK)
            return;
        const FT_BitmapGlyph bitmapGlyph = stroked.bitmapGlyph();
        // A stroked glyph is measured by its outline bitmap, the larger of the two, so the cell
        // has room for the stroke as well as the fill.
        metrics = { int(bitmapGlyph->bitmap.width), int(bitmapGlyph->bitmap.rows), bitmapGlyph->left, bitmapGlyph->top,
            advance };
        // Stroking worked on a copy: the slot still holds the outline to fill.
        keepFill(glyph, code);
    } else {
        // Set before rendering, so that a glyph that fails to render still moves the pen.
        metrics.advance = advance;
        if (FT_Render_Glyph(glyph, FT_RENDER_MODE_NORMAL) != 0)
            return;
        metrics.width = int(glyph->bitmap.width);
        metrics.rows = int(glyph->bitmap.rows);
        metrics.left = glyph->bitmap_left;
        metrics.top = glyph->bitmap_top;
        keepFill(glyph, code);
    }
}

// A copy of the slot rendered to a bitmap; none when it renders nothing.
void TTFRasterizer::keepFill(FT_GlyphSlot slot, int code)
{
    // Rendering replaces the slot's outline with a bitmap, so a stroke must be taken from the slot
    // before this call. In a font without a stroke the slot is a bitmap already.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return;
    if (!hasPixels(slot->bitmap))
        return;
    GlyphHolder& fill = m_fills[code];
    // The copy is needed because the next character loaded into this face overwrites the slot.
    if (FT_Get_Glyph(slot, &fill.glyph) != 0)
        fill.glyph = nullptr;
}

void TTFRasterizer::draw(GlyphAtlas& atlas)
{
    for (int code = FIRST_CODE; code <= LAST_CODE; ++code) {
        const GlyphMetrics& metrics = m_metrics[code];
        // Also guards the outline used below: a stroked font has a non-zero size here only if
        // strokeSlot succeeded, so m_outlines[code] then holds a bitmap.
        if (metrics.width == 0 || metrics.rows == 0)
            continue;
        const Point cell = atlas.cellOrigin(uint8_t(code));
        m_sources[code] = Rect(cell.x, cell.y, metrics.width, metrics.rows);
        const FT_BitmapGlyph fill = m_fills[code].glyph ? m_fills[code].bitmapGlyph() : nullptr;
        if (m_stroked)
            drawStroked(atlas, cell, metrics, m_outlines[code].bitmapGlyph(), fill);
        else if (fill)
            drawPlain(atlas, cell, metrics, fill);
    }
}

void TTFRasterizer::drawPlain(GlyphAtlas& atlas, const Point& cell, const GlyphMetrics& metrics, FT_BitmapGlyph fill)
{
    const FT_Bitmap& bitmap = fill->bitmap;
    const int rows = std::min(metrics.rows, int(bitmap.rows));
    // Limiting by the pitch keeps the reads inside one row, and limiting by the metrics keeps the
    // writes inside the glyph's rectangle.
    const int columns = std::min({ std::abs(bitmap.pitch), int(bitmap.width), metrics.width });
    for (int k = 0; k < rows; ++k) {
        const uint8_t* row = bitmapRow(bitmap, k);
        for (int column = 0; column < columns; ++column)
            atlas.set(cell.x + column, cell.y + k, 255, 255, 255, row[column]);
    }
}

void TTFRasterizer::drawStroked(GlyphAtlas& atlas, const Point& cell, const GlyphMetrics& metrics,
    FT_BitmapGlyph outlineGlyph, FT_BitmapGlyph fillGlyph)
{
    const FT_Bitmap& outline = outlineGlyph->bitmap;
    const auto strokeAlpha = static_cast<uint8_t>(m_strokeColor.a());
    const auto red = static_cast<uint8_t>(m_strokeColor.r());
    const auto green = static_cast<uint8_t>(m_strokeColor.g());
    const auto blue = static_cast<uint8_t>(m_strokeColor.b());
    if (hasPixels(outline)) {
        const int rows = std::min(metrics.rows, int(outline.rows));
        const int columns = std::min({ std::abs(outline.pitch), int(outline.width), metrics.width });
        for (int k = 0; k < rows; ++k) {
            const uint8_t* row = bitmapRow(outline, k);
            for (int column = 0; column < columns; ++column) {
                // Scales the stroke's alpha by the pixel's coverage, rounding to the nearest
                // value: alpha 255 with coverage 200 gives 51127 / 255 = 200, and alpha 128 with
                // coverage 128 gives 16511 / 255 = 64.
                const auto alpha = static_cast<uint8_t>((strokeAlpha * row[column] + 127) / 255);
                if (alpha != 0)
                    atlas.composite(cell.x + column, cell.y + k, red, green, blue, alpha);
            }
        }
    }

    // The fill goes over the stroke, placed by the difference of the two bitmaps' bearings.
    if (!fillGlyph)
        return;
    const FT_Bitmap& fill = fillGlyph->bitmap;
    // Both bitmaps are placed from the same pen position. An outline at left -1, top 14 and a fill
    // at left 1, top 12 give dx = 2 and dy = 2. The vertical difference is the other way round
    // because `top` counts upwards while rows count downwards.
    const int dx = fillGlyph->left - outlineGlyph->left;
    const int dy = outlineGlyph->top - fillGlyph->top;
    const int fillColumns = std::min(std::abs(fill.pitch), int(fill.width));
    // A negative offset skips the rows that would land above the cell: dy = -1 starts at k = 1,
    // which is y = 0. The columns are clipped in the same way.
    for (int k = std::max(0, -dy); k < int(fill.rows); ++k) {
        const int y = dy + k;
        if (y >= metrics.rows)
            break;
        const uint8_t* row = bitmapRow(fill, k);
        for (int column = std::max(0, -dx); column < fillColumns; ++column) {
            const int x = dx + column;
            if (x >= metrics.width)
                break;
            if (row[column] != 0)
                atlas.composite(cell.x + x, cell.y + y, 255, 255, 255, row[column]);
        }
    }
}

BitmapFontPtr TTFRasterizer::makeFont(const GlyphAtlas& atlas) const
{
    auto font = std::make_shared<BitmapFont>(TTFLoader::fontName(m_file, m_size, m_strokeWidth, m_strokeColor));
    auto texture = std::make_shared<Texture>(atlas.toImage());
    texture->setSmooth(true);
    font->setTexture(texture);

    // All faces were opened from the same bytes at the same size, so the first one speaks for all.
    // These values are in 1/64 pixel too.
    const FT_Size_Metrics& sizeMetrics = m_measurers.front().face->size->metrics;
    const int ascender = int(sizeMetrics.ascender >> 6);
    const int lineHeight = int(sizeMetrics.height >> 6);
    // Starting both limits from 0 means that glyphs lying wholly below the ascender line cause no
    // shift.
    int minTop = 0;
    int maxBottom = 0;
    for (const GlyphMetrics& metrics : m_metrics) {
        if (metrics.rows <= 0)
            continue;
        const int top = ascender - metrics.top;
        minTop = std::min(minTop, top);
        maxBottom = std::max(maxBottom, top + metrics.rows);
    }
    // Glyphs that rise above the ascender push every glyph down instead of being cut.
    const int yShift = minTop < 0 ? -minTop : 0;

    // With ascender 12, line height 16 and a glyph of top 14 and 17 rows, minTop is -2 and
    // maxBottom 15. The shift is then 2, the height max(16, 17) = 17, and the glyph's own offset
    // 12 + 2 - 14 = 0.
    const int glyphHeight = std::max(lineHeight, maxBottom - minTop);
    font->setGlyphHeight(glyphHeight);
    font->setFirstGlyph(FIRST_CODE);
    font->setYOffset(yShift);
    font->setGlyphSpacing(Size(0, 0));

    for (int code = 0; code < BitmapFont::GLYPH_COUNT; ++code) {
        const GlyphMetrics& metrics = m_metrics[code];
        const auto c = uint8_t(code);
        font->setGlyphSize(c, Size(metrics.width, metrics.rows));
        font->setGlyphTextureCoords(c, m_sources[code]);
        font->setGlyphOffset(c, metrics.rows > 0 ? Point(metrics.left, ascender + yShift - metrics.top) : Point(0, 0));
        // Without a usable advance the glyph's right edge serves instead, so that the next glyph
        // does not cover it. A negative left bearing is not subtracted.
        int advance = 0;
        if (metrics.advance > 0)
            advance = metrics.advance;
        else if (metrics.width > 0)
            advance = metrics.width + std::max(metrics.left, 0);
        font->setGlyphAdvance(c, advance);
    }

    // These special cases must follow the loop, which would overwrite them. A space without an
    // advance gets a third of the font size: 4 pixels at size 14.
    if (m_metrics[' '].advance <= 0)
        font->setGlyphAdvance(' ', m_size / 3);
    font->setGlyphSize(' ', Size(0, 0));
    font->setGlyphOffset(' ', Point(0, 0));
    font->setGlyphSize(127, Size(1, m_metrics[127].rows));
    font->setGlyphAdvance(127, 1);
    // A line break has the full line height but no advance, so it adds nothing to a line's width.
    font->setGlyphSize('\n', Size(1, glyphHeight));
    font->setGlyphAdvance('\n', 0);
    return font;
}

BitmapFontPtr TTFRasterizer::run()
{
    // The clamp gives at least one measurer even if the pool reports no threads.
    if (!readFile() || !openMeasurers(std::clamp(int(workerPoolSize()), 1, MAX_MEASURERS)))
        return nullptr;
    // Each slice index selects its own measurer, so no face or stroker is shared between slices.
    runSlices(int(m_measurers.size()), [this](int index) { measure(m_measurers[size_t(index)]); });
    for (const GlyphMetrics& metrics : m_metrics)
        m_largest = Size(std::max(m_largest.width(), metrics.width), std::max(m_largest.height(), metrics.rows));

    // The two extra pixels separate neighbouring glyphs, since the texture is smoothed and
    // filtering reads adjacent pixels. If no glyph has pixels, the cell is still 2x2 and a font is
    // made.
    const Size cellSize(m_largest.width() + 2, m_largest.height() + 2);
    const int atlasWidth = cellSize.width() * GlyphAtlas::CELLS_PER_SIDE;
    const int atlasHeight = cellSize.height() * GlyphAtlas::CELLS_PER_SIDE;
    // Checked before the atlas is built, so an oversized request does not allocate it.
    if (atlasWidth > TTFLoader::MAX_ATLAS_SIDE || atlasHeight > TTFLoader::MAX_ATLAS_SIDE) {
        g_logger.error("TTF font {} at size {} needs a glyph atlas of {}x{} pixels, more than {}x{}", m_file, m_size,
            atlasWidth, atlasHeight, TTFLoader::MAX_ATLAS_SIDE, TTFLoader::MAX_ATLAS_SIDE);
        return nullptr;
    }

    GlyphAtlas atlas(cellSize);
    draw(atlas);
    return makeFont(atlas);
}

} // namespace

// Further calls do nothing once it has succeeded. After a failure the flag stays false, so a later
// call tries again.
void TTFLoader::init()
{
    if (s_initialized)
        return;
    if (FT_Init_FreeType(&s_library) != 0) {
        s_library = nullptr;
        g_logger.error("Failed to initialize FreeType library");
        return;
    }
    s_initialized = true;
}

void TTFLoader::terminate()
{
    if (!s_initialized)
        return;
    // Every face and stroker belongs to a rasterizer that ends within load(), so none is open
    // here.
    FT_Done_FreeType(s_library);
    s_library = nullptr;
    s_initialized = false;
}

bool TTFLoader::isInitialized() { return s_initialized; }

std::string TTFLoader::fontName(const std::string& file, int size, int strokeWidth, const Color& strokeColor)
{
    // The file part first, so that a dot in a folder name cannot cut the name.
    std::string name = file.substr(file.find_last_of("/\\") + 1);
    // Only the last dot cuts: "fonts/Sans.Bold.ttf" at size 14 gives "Sans.Bold_14".
    if (const auto dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    name += fmt::format("_{}", size);
    if (strokeWidth > 0)
        name += fmt::format("_s{}_{:02x}{:02x}{:02x}{:02x}", strokeWidth, strokeColor.r(), strokeColor.g(), strokeColor.b(),
            strokeColor.a());
    return name;
}

BitmapFontPtr TTFLoader::load(const std::string& file, int size, int strokeWidth, const Color& strokeColor)
{
    if (!s_initialized) {
        g_logger.error("FreeType library not initialized. Call TTFLoader::init() first");
        return nullptr;
    }
    if (size < 1 || size > MAX_PIXEL_SIZE) {
        g_logger.error("Invalid TTF font size {} for {}: it must be 1 to {}", size, file, MAX_PIXEL_SIZE);
        return nullptr;
    }
    if (strokeWidth > MAX_STROKE_WIDTH) {
        g_logger.error("Invalid TTF stroke width {} for {}: it must be at most {}", strokeWidth, file, MAX_STROKE_WIDTH);
        return nullptr;
    }
    // An exception, such as a failed allocation, becomes a logged null result. Unwinding destroys
    // the rasterizer first, which closes its faces.
    try {
        return TTFRasterizer(file, size, strokeWidth, strokeColor).run();
    } catch (const std::exception& e) {
        g_logger.error("Exception loading TTF font {}: {}", file, e.what());
    }
    return nullptr;
}

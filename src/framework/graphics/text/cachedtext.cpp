#include "framework/graphics/text/cachedtext.h"

#include "framework/core/blockcache.h"
#include "framework/core/coordsbuffer.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/text/bitmapfont.h"

// Every creature has a name, and many are never drawn (other floors, the aware edge): the
// buffer takes its room when the text is first laid out on screen. Texts come and go with the
// creatures whose names they hold: the buffers' blocks are reused.
CachedText::CachedText() :
    m_coordsBuffer(std::allocate_shared<CoordsBuffer>(BlockAllocator<CoordsBuffer>(), 0)) { }

// A copy owns a buffer of its own: the pool may still read the original's.
CachedText::CachedText(const CachedText& other) :
    m_glyphsPositions(other.m_glyphsPositions),
    m_text(other.m_text),
    m_textSize(other.m_textSize),
    m_screenCoords(other.m_screenCoords),
    m_font(other.m_font),
    m_align(other.m_align),
    m_atlasRegion(other.m_atlasRegion),
    m_coordsBuffer(std::make_shared<CoordsBuffer>(*other.m_coordsBuffer))
{ }

CachedText& CachedText::operator=(const CachedText& other)
{
    if (this != &other) {
        CachedText copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void CachedText::setText(std::string_view text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void CachedText::setFont(const BitmapFontPtr& font)
{
    if (font == m_font)
        return;
    m_font = font;
    update();
}

void CachedText::setAlign(Fw::AlignmentFlag align)
{
    if (align == m_align)
        return;
    m_align = align;
    update();
}

void CachedText::update()
{
    if (m_font)
        m_font->calculateGlyphsPositions(m_text, m_align, m_glyphsPositions, &m_textSize);
    invalidate();
}

void CachedText::invalidate()
{
    m_screenCoords = Rect();
    // Also empty, so that a draw at an invalid rectangle shows nothing stale.
    m_coordsBuffer->clear();
}

void CachedText::draw(const Rect& screenCoords, const Color& color)
{
    if (!m_font)
        return;

    const TexturePtr& texture = m_font->getTexture();
    const AtlasRegion* region = texture ? texture->getAtlasRegion() : nullptr;
    if (region != m_atlasRegion) {
        // Moved into, out of or within the atlas: the texture coordinates are stale.
        m_atlasRegion = region;
        invalidate();
    }

    if (screenCoords != m_screenCoords) {
        m_screenCoords = screenCoords;
        m_font->fillTextCoords(*m_coordsBuffer, m_text, m_textSize, m_align, screenCoords, m_glyphsPositions);
    }

    g_drawPool.addTexturedCoordsBuffer(texture, m_coordsBuffer, color);
}

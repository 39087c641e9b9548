/*
 * Turns a widget's text, font and text settings into a laid-out string, and that string into
 * coordinates for the draw pool. m_text and m_textColorRuns are the source; m_drawText,
 * m_drawTextColorRuns, the glyph positions and m_textSize are derived from them by updateText(),
 * which therefore has to follow every change of an input. It also drops the cached screen
 * rectangle, so the next drawText() in the UI pass rebuilds the coordinates. Named and TrueType
 * fonts are chosen by separate methods that end in the same refresh.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>

#include "framework/core/cast.h"
#include "framework/core/coordsbuffer.h"
#include "framework/core/demangle.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/core/stringutils.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/graphics/text/textwrapoptions.h"
#include "framework/lua/luacalls.h"
#include "framework/ui/uistylevalues.h"
#include "framework/ui/uiwidget.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"

namespace {

// c / scale, computed as the pool undoes it; what does not fit an int pins to its lowest value.
int unscaled(int c, float factor)
{
    // The factor passed in is 1 - 1 / scale. At scale 2 it is 0.5, so 100 becomes 100 - 50 = 50,
    // which the pool scales back to 100.
    const double value = c - static_cast<double>(c) * factor;
    // Written as a negated range test so that NaN, which fails every comparison, lands here too.
    // fillTextCoords() takes INT_MIN as the sign that the text cannot be placed.
    if (!(value >= INT_MIN && value <= INT_MAX))
        return INT_MIN;
    return static_cast<int>(value);
}

// Widgets sized to their text stay below this: a huge font scale or text must not overflow the
// rectangle's edges.
constexpr float MAX_TEXT_EXTENT = 1 << 24;

// A text extent times the font scale, truncated; NaN counts as nothing.
int scaledExtent(int extent, float scale)
{
    const float value = static_cast<float>(extent) * scale;
    // NaN would pass through the clamp, and converting it to int is undefined. Ordinary values
    // lose their fraction: 25 at scale 1.5 is 37.5 and gives 37.
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::clamp(value, -MAX_TEXT_EXTENT, MAX_TEXT_EXTENT));
}

uint16_t readUInt16(const ZTMLNode& node)
{
    int value = 0;
    // Reading into an int first lets the range be checked: 65536 or -1 raises the style error
    // instead of wrapping to 0 or 65535.
    if (!stdext::cast(node.rawValue(), value) || value < 0 || value > UINT16_MAX)
        throw ZTMLException(node, stdext::format("failed to cast node value '{}' to type '{}'", node.rawValue(), stdext::typeDisplayName<uint16_t>()));
    return static_cast<uint16_t>(value);
}

// "rgba" part of a stroked font's name: two lower-case hexadecimal digits a component.
std::string strokeColorHex(const Color& color)
{
    // The fraction is cut, so 0.5 becomes 127 and is written 7f. The clamp keeps each component to
    // two digits, which a value above 255 would exceed.
    const auto byte = [](float component) { return std::clamp(static_cast<int>(component * 255), 0, 255); };
    return fmt::format("{:02x}{:02x}{:02x}{:02x}", byte(color.rF()), byte(color.gF()), byte(color.bF()), byte(color.aF()));
}

// The name the TrueType loader registers a file's font under: no folder, no extension.
std::string ttfBaseName(std::string_view path)
{
    // "fonts/title.ttf" loses its extension first and then its folder, leaving "title".
    if (const size_t dot = path.rfind('.'); dot != std::string_view::npos)
        path = path.substr(0, dot);
    if (const size_t slash = path.find_last_of("/\\"); slash != std::string_view::npos)
        path = path.substr(slash + 1);
    return std::string(path);
}

void afterFontChange(UIWidget& widget, const std::string& fontName)
{
    // The text is laid out with the new font before the change is announced, so a handler reads
    // the new text size. HTML widgets then need their own size refresh as well.
    widget.updateText();
    widget.onFontChange(fontName);
    if (widget.isOnHtml()) {
        widget.scheduleHtmlUpdate(UIWidget::FlagHtmlSizeRefreshQueued);
        widget.updateHtmlAutoSize(true);
    }
}

}

void UIWidget::updateText()
{
    // Events are parsed only once something listens for them. setText() empties the list, which
    // makes new text go through here again.
    if (hasEventListener(EVENT_TEXT_CLICK | EVENT_TEXT_HOVER) && m_textEvents.empty())
        parseTextEvents();

    std::string source = m_text;
    if (m_textOverflowLength > 0 && m_textOverflowLength < m_text.size()) {
        // The limit includes the overflow mark: with a limit of 10 and a mark of "...", 7 bytes of
        // the text are kept. The signed subtraction matters when the mark is longer than the
        // limit: it gives 0 rather than a huge unsigned number, and only the mark is shown. A
        // limit of 0 turns shortening off.
        const int keep = std::max(0, static_cast<int>(m_textOverflowLength) - static_cast<int>(m_textOverflowCharacter.size()));
        source = m_text.substr(0, std::min(m_text.size(), static_cast<size_t>(keep))) + m_textOverflowCharacter;
    }

    // Wrapping needs a width to wrap to, so a widget without a valid rectangle takes the plain
    // branch.
    if (isTextWrap() && m_rect.isValid() && m_font) {
        m_textWrapWidth = m_rect.width();
        TextWrapOptions options;
        options.wordBreak = m_textWordBreak;
        options.overflowWrap = m_textOverflowWrap;
        options.hyphens = m_textHyphens;
        options.lang = m_textLang;
        // Copied afresh from the source runs each time, because wrapText() receives the drawn runs
        // by address to work on. Reusing the previous result would start from runs that belong to
        // an earlier wrapping.
        m_drawTextColorRuns = m_textColorRuns;
        // The horizontal offset is taken off the room for a line: a width of 200 with an offset of
        // 10 wraps at 190.
        m_drawText = m_font->wrapText(source, sumClamped(m_rect.width(), -int64_t{ m_textOffset.x }), options, &m_drawTextColorRuns);
    } else {
        m_drawText = std::move(source);
        m_drawTextColorRuns = m_textColorRuns;
    }

    if (m_font)
        m_font->calculateGlyphsPositions(m_drawText, m_textAlign, m_glyphsPositions, &m_textSize);
    else {
        // Without a font nothing can be measured, so results of an earlier font must not linger.
        m_glyphsPositions.clear();
        m_textSize = Size(0, 0);
    }

    const bool horizontalAuto = hasFlag(FlagTextHorizontalAutoResize);
    const bool verticalAuto = hasFlag(FlagTextVerticalAutoResize);
    // A widget without a valid rectangle gets its size from the text even when automatic resizing
    // is off.
    if (!m_rect.isValid() || horizontalAuto || verticalAuto) {
        // A scale below 1 does not shrink the widget, which is then sized as if the scale were 1.
        const float scale = std::max(1.0f, m_fontScale);
        int width = m_rect.width();
        // Wrapped text keeps a positive width even with horizontal resizing on, because the lines
        // were just broken to fit it. Otherwise padding of 5 on both sides, no offset and text 90
        // wide at scale 1.5 give (5 + 5 + 90) * 1.5 = 150.
        if (width <= 0 || (horizontalAuto && !isTextWrap()))
            width = scaledExtent(sumClamped(m_padding.left, m_padding.right, m_textOffset.x, m_textSize.width()), scale);
        int height = m_rect.height();
        if (height <= 0 || verticalAuto)
            height = scaledExtent(sumClamped(m_padding.bottom, m_padding.top, m_textOffset.y, m_textSize.height()), scale);
        resize(width, height);
    }

    // An empty rectangle differs from the one the widget is next drawn in, which forces drawText()
    // to rebuild the coordinates.
    m_textCachedScreenCoords = Rect();
    repaint();
}

void UIWidget::parseTextStyle(const ZTMLNodePtr& styleNode)
{
    if (!styleNode)
        return;
    const std::vector<ZTMLNodePtr> properties = styleNode->children();

    // TrueType settings first: the font is made once, from all of them together.
    std::string ttfPath;
    int ttfSize = 12;
    int strokeWidth = 0;
    Color strokeColor = Color::black;
    // This pass only gathers values, so the order of the font properties among themselves does not
    // matter, except that a later one overrides an earlier one for the same setting.
    for (const ZTMLNodePtr& node : properties) {
        const std::string& tag = node->tag();
        if (tag == "ttf-font-size")
            ttfSize = node->value<int>();
        else if (tag == "ttf-font")
            ttfPath = node->value();
        else if (tag == "ttf-stroke" || tag == "stroke") {
            std::istringstream in(node->value());
            Color color;
            in >> strokeWidth;
            // The colour is optional: a value of "2" sets the width and leaves the colour as it
            // was, black unless another property has set it.
            if (in >> color)
                strokeColor = color;
        } else if (tag == "ttf-stroke-width")
            strokeWidth = node->value<int>();
        else if (tag == "ttf-stroke-color")
            strokeColor = node->value<Color>();
    }
    // Size and stroke settings take effect only together with a font file in the same node.
    if (!ttfPath.empty()) {
        g_logger.debug("ParseTextStyle: setting TTF font '{}' size {} stroke {} rgba({},{},{},{})", ttfPath, ttfSize,
            strokeWidth, strokeColor.r(), strokeColor.g(), strokeColor.b(), strokeColor.a());
        setTTFFont(ttfPath, ttfSize, strokeWidth, strokeColor);
    }

    for (const ZTMLNodePtr& node : properties) {
        const std::string& tag = node->tag();
        if (tag == "text")
            setText(node->value(), false);
        else if (tag == "text-align")
            setTextAlign(Fw::translateAlignment(node->value()));
        else if (tag == "text-offset")
            setTextOffset(uistyle::readLength<Point>(*node));
        else if (tag == "text-wrap")
            setTextWrap(node->value<bool>());
        else if (tag == "text-auto-resize")
            setTextAutoResize(node->value<bool>());
        else if (tag == "text-horizontal-auto-resize")
            setTextHorizontalAutoResize(node->value<bool>());
        else if (tag == "text-vertical-auto-resize")
            setTextVerticalAutoResize(node->value<bool>());
        else if (tag == "text-only-upper-case") {
            // The flag must be set before setText() runs, since that is where letters are
            // converted. The converted text replaces m_text, so clearing the flag later does not
            // bring lower case back.
            setFlag(FlagTextProperty, node->value<bool>());
            setText(m_text, false);
        } else if (tag == "font") {
            // A TrueType font of the same node wins, wherever it stands.
            if (ttfPath.empty())
                setFont(node->value());
        } else if (tag == "font-scale")
            setFontScale(node->value<float>());
        else if (tag == "font-size") {
            // The size is expressed as a font scale in tenths: 10 gives scale 1 and 14 gives 1.4.
            // Zero and negative sizes are ignored and leave the scale alone.
            if (const int64_t size = stdext::parseRoundedInt(node->value()); size > 0)
                setFontScale(static_cast<float>(size) / 10.0f);
        } else if (tag == "word-break") {
            const std::string value = node->value();
            // Unrecognised words fall back to normal breaking instead of raising an error; the two
            // properties below also have a fallback.
            m_textWordBreak = value == "break-all" ? TextWrapOptions::WORD_BREAK_ALL
                : value == "keep-all"              ? TextWrapOptions::WORD_BREAK_KEEP_ALL
                                                   : TextWrapOptions::WORD_BREAK_NORMAL;
        } else if (tag == "overflow-wrap") {
            const std::string value = node->value();
            m_textOverflowWrap = value == "anywhere" ? TextWrapOptions::OVERFLOW_WRAP_ANYWHERE
                : value == "break-word"              ? TextWrapOptions::OVERFLOW_WRAP_BREAK_WORD
                                                     : TextWrapOptions::OVERFLOW_WRAP_NORMAL;
        } else if (tag == "hyphens") {
            const std::string value = node->value();
            // The fallback here is manual hyphenation, so turning it off takes an explicit "none".
            m_textHyphens = value == "none" ? TextWrapOptions::HYPHENS_NONE
                : value == "auto"           ? TextWrapOptions::HYPHENS_AUTO
                                            : TextWrapOptions::HYPHENS_MANUAL;
        } else if (tag == "text-lang")
            m_textLang = node->value();
        else if (tag == "text-overflow-length")
            setTextOverflowLength(readUInt16(*node));
        else if (tag == "text-overflow-character")
            setTextOverflowCharacter(node->value());
    }
}

void UIWidget::drawText(const Rect& screenCoords)
{
    // Leaves before the pool's scale and draw order are touched, so there is nothing to put back
    // on this path.
    if (m_drawText.empty() || m_color.aF() == 0.0f || !m_font)
        return;

    const TexturePtr& texture = m_font->getTexture();
    const AtlasRegion* region = texture ? texture->getAtlasRegion() : nullptr;
    // Scale and draw order are settings of the pool, not of this text. Both are reset at the end,
    // or whatever is drawn next would inherit them.
    g_drawPool.setScaleFactor(m_fontScale);
    g_drawPool.setDrawOrder(static_cast<DrawOrder>(m_textDrawOrder));
    const DrawPoolType pass = DrawPoolManager::getCurrentType();
    if (pass == DrawPoolType::FOREGROUND || pass == DrawPoolType::LAST) {
        // The UI pass keeps the coordinates between its frames; the texture coordinates change
        // when the font moves into, out of or within the atlas.
        if (region != m_textAtlasRegion) {
            // A texture outside any atlas has a null region. Clearing the cached rectangle sends
            // the code into the rebuild below even though the widget has not moved.
            m_textAtlasRegion = region;
            m_textCachedScreenCoords = Rect();
        }
        if (screenCoords != m_textCachedScreenCoords) {
            m_textCachedScreenCoords = screenCoords;
            // The glyph rectangles serve only pointer events on the text, so they are computed
            // only while someone listens.
            if (hasEventListener(EVENT_TEXT_CLICK | EVENT_TEXT_HOVER))
                updateTextGlyphRects();
            if (!m_textCoordsBuffer)
                m_textCoordsBuffer = std::make_shared<CoordsBuffer>();
            fillTextCoords(screenCoords, *m_textCoordsBuffer, m_colorCoordsBuffers);
        }
        addTextCoords(texture, m_textCoordsBuffer, m_colorCoordsBuffers);
        drawTextEventUnderline();
    } else {
        // Another pass that shows the widget (a creature's information, recorded by the map pass
        // on the logic thread while the UI pass records the tree on a worker) writes nothing of
        // the widget: its coordinates are made for each draw, in buffers of the drawing thread,
        // and the text-event underline, laid out for the UI's pointer, stays the UI pass's.
        thread_local const CoordsBufferPtr coords = std::make_shared<CoordsBuffer>();
        thread_local std::vector<ColorCoords> colorCoords;
        // Both helpers are const and write to the buffers handed to them, which is what lets this
        // pass leave the widget's cached fields alone.
        fillTextCoords(screenCoords, *coords, colorCoords);
        addTextCoords(texture, coords, colorCoords);
    }
    g_drawPool.setDrawOrder(DrawOrder::FIRST);
    g_drawPool.setScaleFactor(1.0f);
}

void UIWidget::fillTextCoords(const Rect& screenCoords, CoordsBuffer& coords, std::vector<ColorCoords>& colorCoords) const
{
    Rect rect = screenCoords;
    Point offset = m_textOffset;
    bool placeable = true;
    // The pool scales everything by the font scale: place the text at 1 / scale.
    if (m_fontScale != 1.0f) {
        // At scale 2 the factor is 0.5: a left edge at 100 becomes 50 and an offset of 10 becomes
        // 5, and the pool doubles both again.
        const float factor = 1.0f - 1.0f / m_fontScale;
        rect = Rect::fromEdges(unscaled(rect.left(), factor), unscaled(rect.top(), factor), unscaled(rect.right(), factor),
            unscaled(rect.bottom(), factor));
        offset = Point(unscaled(offset.x, factor), unscaled(offset.y, factor));
        // One edge or offset that could not be converted is enough to give up. At scale 0 the
        // factor is infinite, so every conversion ends in INT_MIN.
        placeable = std::min({ rect.left(), rect.top(), rect.right(), rect.bottom(), offset.x, offset.y }) != INT_MIN;
    }
    // The offset was brought to the same scale as the rectangle above; adding the unconverted one
    // would let the pool scale it a second time.
    rect.translate(offset.x, offset.y);
    if (!placeable) {
        // A scale of zero, NaN or next to nothing puts the text outside every screen.
        coords.clear();
        colorCoords.clear();
    } else if (m_drawTextColorRuns.empty())
        m_font->fillTextCoords(coords, m_drawText, m_textSize, m_textAlign, rect, m_glyphsPositions);
    else
        updateColoredTextCoords(rect, colorCoords);
}

void UIWidget::addTextCoords(const TexturePtr& texture, const CoordsBufferPtr& coords, const std::vector<ColorCoords>& colorCoords) const
{
    // Follows the choice made in fillTextCoords(): one plain buffer in the widget's colour without
    // runs, otherwise one buffer for each colour. Text that could not be placed has no colour
    // buffers and falls back to the plain one, which was cleared.
    if (m_drawTextColorRuns.empty() || colorCoords.empty())
        g_drawPool.addTexturedCoordsBuffer(texture, coords, m_color);
    else {
        for (const ColorCoords& entry : colorCoords)
            g_drawPool.addTexturedCoordsBuffer(texture, entry.coords, entry.color);
    }
}

void UIWidget::drawTextEventUnderline()
{
    // Drawn without a texture, so the underline is a plain fill in the text colour. The buffer may
    // be missing or empty when there is nothing to underline.
    if (m_textUnderlineCoords && m_textUnderlineCoords->getVertexCount() > 0)
        g_drawPool.addTexturedCoordsBuffer(nullptr, m_textUnderlineCoords, m_color);
}

void UIWidget::setText(std::string_view text, bool dontFireLuaCall)
{
    // Copied before any field changes, since the view may point into m_text itself, as when
    // parseTextStyle() sets the current text again.
    std::string newText(text);
    // Only the letters a to z are converted, whatever the locale; all other bytes, including those
    // of multi-byte characters, stay as they are.
    if (hasFlag(FlagTextProperty))
        std::transform(newText.begin(), newText.end(), newText.begin(), [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; });

    // The same text again still drops the colours of a coloured one.
    if (newText == m_text && m_textColorRuns.empty())
        return;

    // Runs and events describe the old text and have to go before updateText(), which copies the
    // runs into the drawn ones and parses events only when the list is empty.
    m_textColorRuns.clear();
    m_drawTextColorRuns.clear();
    m_colorCoordsBuffers.clear();
    m_textEvents.clear();
    // The old text is kept for the callback, which runs last and so sees the new text already laid
    // out.
    std::string oldText = std::exchange(m_text, std::move(newText));
    updateText();

    if (!dontFireLuaCall)
        onTextChange(m_text, oldText);
}

void UIWidget::resizeToText()
{
    // Same arithmetic as in updateText(), but both sides are set whatever the resize flags say,
    // and the top left corner stays where it is.
    const float scale = std::max(1.0f, m_fontScale);
    const Size textSize = getTextSize();
    const int width = scaledExtent(sumClamped(m_padding.left, m_padding.right, textSize.width(), m_textOffset.x), scale);
    const int height = scaledExtent(sumClamped(textSize.height(), m_textOffset.y, m_padding.bottom, m_padding.top), scale);
    setRect(Rect(m_rect.left(), m_rect.top(), width, height));
}

void UIWidget::setTextAlign(Fw::AlignmentFlag align)
{
    if (align == m_textAlign)
        return;
    m_textAlign = align;
    updateText();
}

void UIWidget::setTextOffset(const Point& offset)
{
    if (offset == m_textOffset)
        return;
    // The offset enters both the wrapping width and the automatic size, so a repaint alone would
    // not be enough.
    m_textOffset = offset;
    updateText();
}

void UIWidget::setTextWrap(bool textWrap)
{
    if (textWrap == isTextWrap())
        return;
    setFlag(FlagTextWrap, textWrap);
    updateText();
}

void UIWidget::setTextAutoResize(bool textAutoResize)
{
    // Skips the work only when both directions already match. If one differs, both are set.
    if (hasFlag(FlagTextHorizontalAutoResize) == textAutoResize && hasFlag(FlagTextVerticalAutoResize) == textAutoResize)
        return;
    setFlag(FlagTextHorizontalAutoResize | FlagTextVerticalAutoResize, textAutoResize);
    updateText();
}

void UIWidget::setTextVerticalAutoResize(bool textAutoResize)
{
    if (hasFlag(FlagTextVerticalAutoResize) == textAutoResize)
        return;
    setFlag(FlagTextVerticalAutoResize, textAutoResize);
    updateText();
}

void UIWidget::setTextHorizontalAutoResize(bool textAutoResize)
{
    if (hasFlag(FlagTextHorizontalAutoResize) == textAutoResize)
        return;
    setFlag(FlagTextHorizontalAutoResize, textAutoResize);
    updateText();
}

void UIWidget::setFont(std::string_view fontName)
{
    // The stored file settings are cleared along with the change. Otherwise a later setStroke()
    // would rebuild the previous TrueType font and replace this one.
    m_font = g_fonts.getFont(fontName);
    m_ttfPath.clear();
    m_ttfName.clear();
    m_ttfSize = 0;
    afterFontChange(*this, std::string(fontName));
}

void UIWidget::setTTFFont(std::string_view file, int fontSize, int strokeWidth, const Color& strokeColor)
{
    const std::string path(file);
    const std::string baseName = ttfBaseName(path);
    // Size and stroke are part of the name, so each variant is registered separately: "title.ttf"
    // at 12 is "title_12", and with an opaque black stroke of 2 it is "title_12_s2_000000ff".
    std::string fontName = baseName + "_" + std::to_string(fontSize);
    if (strokeWidth > 0)
        fontName += "_s" + std::to_string(strokeWidth) + "_" + strokeColorHex(strokeColor);

    // The file is loaded only when no font of that name exists yet. On failure the method returns
    // before any field changes, so the widget keeps its current font and settings.
    if (!g_fonts.fontExists(fontName) && g_fonts.loadTTF(path, fontSize, strokeWidth, strokeColor).empty()) {
        g_logger.error("Failed to load TTF font: {}", path);
        return;
    }

    m_ttfStrokeWidth = strokeWidth;
    m_ttfStrokeColor = strokeColor;
    m_ttfPath = path;
    m_ttfName = baseName;
    m_ttfSize = fontSize;
    m_font = g_fonts.getFont(fontName);
    afterFontChange(*this, fontName);
}

void UIWidget::setStroke(int width, const Color& color)
{
    // Used where no stroked font can be made: the values are recorded and the current font stays.
    const auto storeOnly = [&] {
        m_ttfStrokeWidth = width;
        m_ttfStrokeColor = color;
    };

    if (!m_font) {
        storeOnly();
        return;
    }
    // With the file and size known, the same font is made again with the new stroke. The code
    // after this branch has to recover them from the font's name.
    if (!m_ttfPath.empty() && m_ttfSize > 0) {
        setTTFFont(std::string(m_ttfPath), m_ttfSize, width, color);
        return;
    }

    // A font made from a TrueType file is named "<file>_<size>[_s<stroke>_<rgba>]".
    const std::string& name = m_font->getName();
    // "title_12_s2_000000ff" is cut to "title_12", and the last underscore then splits it into
    // "title" and 12. A name without "_s" is taken whole. The result is a copy, so it outlives the
    // replacement of m_font at the end.
    const std::string plain = name.substr(0, name.find("_s"));
    const size_t underscore = plain.rfind('_');
    if (underscore == std::string::npos) {
        storeOnly();
        return;
    }
    int size = 0;
    try {
        // std::stoi throws for text that does not start with a number and for one too large for
        // int. Both exceptions derive from std::logic_error, so either way only the values are
        // stored.
        size = std::stoi(plain.substr(underscore + 1));
    } catch (const std::logic_error&) {
        storeOnly();
        return;
    }
    setTTFFont(plain.substr(0, underscore), size, width, color);
}

void UIWidget::setFontScale(float scale)
{
    // The scale enters both the automatic size and the coordinates, so the text is laid out again
    // even when the widget's rectangle stays the same.
    m_fontScale = scale;
    m_textCachedScreenCoords = Rect();
    updateText();
}

void UIWidget::setTextOverflowLength(uint16_t length)
{
    // Counted in bytes of m_text, with the mark included; 0 means no limit.
    m_textOverflowLength = length;
    updateText();
}

void UIWidget::setTextOverflowCharacter(const std::string& character)
{
    m_textOverflowCharacter = character;
    updateText();
}

// A widget without a font answers with an empty name.
std::string UIWidget::getFont() const { return m_font ? m_font->getName() : std::string(); }

// The size as laid out, without padding, offset or font scale; resizeToText() adds these itself.
Size UIWidget::getTextSize() const { return m_textSize; }

// The script receives the new text first and the old one second. setText() skips this call when
// dontFireLuaCall is true.
void UIWidget::onTextChange(const std::string& text, const std::string& oldText) { callLuaField("onTextChange", text, oldText); }

void UIWidget::onFontChange(const std::string& font) { callLuaField("onFontChange", font); }

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/ui/uiwidget.h"

class UITextEdit;
struct TextWrapOptions;
using UITextEditPtr = std::shared_ptr<UITextEdit>;

// Editable text: input fields, password fields and text areas. The widget's text is the
// content; this class adds a cursor, a selection, masking, scrolling inside the padding and its
// own glyph-by-glyph drawing. Logic thread only, like every widget.
class UITextEdit : public UIWidget
{
public:
    UITextEdit();
    ~UITextEdit() override;

    // ---- editing (uitextedit.cpp) ----
    void setCursorPos(int pos, bool focusCursor = true);
    void setSelection(int start, int end);
    void selectAll() { setSelection(0, static_cast<int>(m_text.size())); }
    void clearSelection() { setSelection(0, 0); }
    bool hasSelection() const { return m_selectionEnd - m_selectionStart > 0; }
    std::string getSelection() const;
    void setTextHidden(bool hidden);
    void setTextVirtualOffset(const Point& offset);
    void appendText(std::string_view text);
    void paste(std::string_view text);
    void removeCharacter(bool right);
    void del(bool right);
    std::string copy();
    std::string cut();
    void wrapText();
    void blinkCursor();
    void moveCursorHorizontally(bool right);
    void moveCursorVertically(bool up);
    int getTextPos(const Point& pos);
    void deleteSelection();
    // Lays the displayed text out; scrolls to the cursor when asked and auto scroll is on.
    void update(bool focusCursor = false, bool quiet = false);

    void setValidCharacters(std::string_view validCharacters) { m_validCharacters = validCharacters; }
    void setMaxLength(uint32_t maxLength) { m_maxLength = maxLength; }
    void setSelectionColor(const Color& color) { assignDrawn(m_selectionColor, color); }
    void setSelectionBackgroundColor(const Color& color) { assignDrawn(m_selectionBackgroundColor, color); }
    void setCursorVisible(bool visible)
    {
        setProperty(PropCursorVisible, visible);
        invalidateDrawing();
    }
    void setChangeCursorImage(bool enable) { setProperty(PropChangeCursorImage, enable); }
    void setShiftNavigation(bool enable) { setProperty(PropShiftNavigation, enable); }
    void setMultiline(bool enable) { setProperty(PropMultiline, enable); }
    void setEditable(bool editable) { setProperty(PropEditable, editable); }
    void setSelectable(bool selectable) { setProperty(PropSelectable, selectable); }
    void setAutoScroll(bool autoScroll) { setProperty(PropAutoScroll, autoScroll); }
    void setPlaceholder(std::string_view placeholder) { assignDrawn(m_placeholder, std::string(placeholder)); }

    const std::string& getDisplayedText() const { return m_displayedText; }
    int getCursorPos() const { return m_cursorPos; }
    int getSelectionStart() const { return m_selectionStart; }
    int getSelectionEnd() const { return m_selectionEnd; }
    const Point& getTextVirtualOffset() const { return m_textVirtualOffset; }
    const Size& getTextVirtualSize() const { return m_textVirtualSize; }
    const Size& getTextTotalSize() const { return m_textTotalSize; }
    uint32_t getMaxLength() const { return m_maxLength; }
    const std::string& getValidCharacters() const { return m_validCharacters; }
    const Color& getSelectionColor() const { return m_selectionColor; }
    const Color& getSelectionBackgroundColor() const { return m_selectionBackgroundColor; }
    const std::string& getPlaceholder() const { return m_placeholder; }
    const Color& getPlaceholderColor() const { return m_placeholderColor; }
    Fw::AlignmentFlag getPlaceholderAlign() const { return m_placeholderAlign; }
    const BitmapFontPtr& getPlaceholderFont() const { return m_placeholderFont; }
    const Rect& getDrawArea() const { return m_drawArea; }
    bool isCursorVisible() const { return hasProperty(PropCursorVisible); }
    bool isChangingCursorImage() const { return hasProperty(PropChangeCursorImage); }
    bool isTextHidden() const { return hasProperty(PropTextHidden); }
    bool isShiftNavigation() const { return hasProperty(PropShiftNavigation); }
    bool isMultiline() const { return hasProperty(PropMultiline); }
    bool isEditable() const { return hasProperty(PropEditable); }
    bool isSelectable() const { return hasProperty(PropSelectable); }
    bool isAutoScroll() const { return hasProperty(PropAutoScroll); }
    bool isCursorInView() const { return hasProperty(PropCursorInView); }
    // One (destination, source) pair per displayed byte; invalid for bytes not drawn.
    const std::vector<std::pair<Rect, Rect>>& getGlyphQuads() const { return m_glyphQuads; }

    bool isTextEdit() override { return true; }
    void updateText() override;
    void drawSelf(DrawPoolType drawPane) override;
    // Only the blinking cursor changes with time.
    bool hasLiveDrawing() const override;
    void onTextChange(const std::string& text, const std::string& oldText) override;
    void onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;

    // ---- input (uitexteditinput.cpp) ----
    void onFocusChange(bool focused, Fw::FocusReason reason) override;
    void onHoverChange(bool hovered) override;
    bool onKeyText(const std::string& keyText) override;
    bool onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks) override;
    bool onMousePress(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;
    bool onDoubleClick(const Point& mousePos) override;

    virtual void onTextAreaUpdate(const Point& virtualOffset, const Size& virtualSize, const Size& totalSize);

    // The property bits; scripts see the same numbers.
    enum Property : uint32_t
    {
        PropTextHidden = 1,
        PropShiftNavigation = 2,
        PropMultiline = 4,
        PropCursorInView = 8,
        PropCursorVisible = 16,
        PropEditable = 32,
        PropChangeCursorImage = 64,
        PropAutoScroll = 256,
        PropSelectable = 512,
        PropSelectionDirty = 1024,
    };

protected:
    // A line of the displayed text: bytes [start, end), end at its "\n" or the text's end.
    struct Line
    {
        int start{ 0 };
        int end{ 0 };
        int top{ 0 };
        int bottom{ 0 };
        int left{ 0 };
        int right{ 0 };
        bool hasGlyphs{ false };
    };

    bool hasProperty(uint32_t bit) const { return (m_properties & bit) != 0; }
    void setProperty(uint32_t bit, bool on)
    {
        if (on)
            m_properties |= bit;
        else
            m_properties &= ~bit;
    }

    // Lines in text coordinates, from glyph positions and drawn sizes.
    std::vector<Line> layoutLines() const;
    // Lines on screen, from the glyph quads.
    std::vector<Line> screenLines() const;
    static size_t lineOf(const std::vector<Line>& lines, int displayPos);
    int displayPos(int textPos) const;
    int textPos(int displayPos) const;
    bool isGlyph(int displayPos) const;
    void rebuildMaps(const std::string& source);
    void insertText(std::string text);
    size_t selectedByteCount() const;
    // Max length and valid characters, with the selection replaced by `text`.
    bool acceptsInsertion(std::string_view text) const;
    void moveCursorKeepingX(int pos);
    void extendSelectionTo(int pos, int cursorBefore);
    void rebuildSelectionGeometry(int start, int end);
    int lineStartTextPos() const;
    int lineEndTextPos() const;
    bool shiftHeld() const;
    TextWrapOptions wrapOptions() const;
    // The coloured runs moved to the displayed text.
    void mapColorRuns();
    // Text-event regions and underline from the glyph quads.
    void rebuildTextEventRegions();
    void updateTextGlyphRects() override { rebuildTextEventRegions(); }
    // drawSelf's work, under the widget's shader.
    void drawEdit();
    // A value that the edit draws: the next frame draws it again.
    template<typename T>
    void assignDrawn(T& field, T value)
    {
        field = std::move(value);
        invalidateDrawing();
    }
    // The cursor is drawn in its shown half-periods.
    bool canShowCursor() const { return isExplicitlyEnabled() && isActive() && isCursorVisible() && isCursorInView(); }

    std::string m_validCharacters;
    uint32_t m_maxLength{ 0 };
    Rect m_drawArea;
    Point m_textVirtualOffset;
    Size m_textVirtualSize{ -1, -1 };
    Size m_textTotalSize{ -1, -1 };
    int64_t m_cursorBlinkStart{ 0 };
    uint32_t m_properties{ PropCursorVisible | PropEditable | PropChangeCursorImage | PropAutoScroll | PropSelectable };
    int32_t m_selectionAnchor{ 0 };
    int32_t m_selectionStart{ 0 };
    int32_t m_selectionEnd{ 0 };
    int32_t m_cursorPos{ 0 };
    int32_t m_rememberedX{ -1 };
    std::vector<int32_t> m_textToDisplay;
    std::vector<int32_t> m_displayToText;
    Color m_selectionColor{ Color::white };
    Color m_selectionBackgroundColor{ Color::black };
    std::vector<std::pair<Rect, Rect>> m_glyphQuads;
    std::vector<std::pair<Rect, Rect>> m_selectedQuads;
    std::vector<Rect> m_selectionRects;
    std::string m_displayedText;
    std::string m_placeholder;
    Color m_placeholderColor{ 0xFFA0A0A0u };
    Fw::AlignmentFlag m_placeholderAlign{ Fw::AlignLeftCenter };
    BitmapFontPtr m_placeholderFont;
    // The font texture's atlas placement at the last layout; a move re-lays the quads out.
    const AtlasRegion* m_layoutAtlasRegion{ nullptr };
};

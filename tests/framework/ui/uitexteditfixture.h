/*
 * Gives text edit tests an edit whose layout can be worked out by hand, because its glyphs sit on
 * a fixed grid. The fixture registers the widget classes with Lua, then makeEdit() sets the font
 * and rectangle, polls, and sets the text last. The edit subclass writes fonts, paddings and state
 * bits straight into the members, so a test can reach a state without the events that normally
 * lead to it.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/graphics/fonttestsupport.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/ui/uifixture.h"
#include "framework/ui/uitextedit.h"
#include "framework/ztml/ztmlnode.h"

// A text edit with a known font: every glyph advances 10 pixels, is drawn 9 wide and 12 high,
// lines follow each other every 12 pixels.
class TestTextEdit : public UITextEdit
{
public:
    void useFont(const BitmapFontPtr& font) { m_font = font; }
    void usePlaceholderFont(const BitmapFontPtr& font) { m_placeholderFont = font; }
    void setPaddings(int top, int right, int bottom, int left) { m_padding = { top, right, bottom, left }; }
    // Flips the state bit alone; no press event is sent.
    void setPressed(bool pressed)
    {
        if (pressed)
            m_states |= Fw::PressedState;
        else
            m_states &= ~Fw::PressedState;
    }
    void setActive(bool active)
    {
        setFlag(FlagExplicitlyEnabled, true);
        if (active)
            m_states |= Fw::ActiveState;
        else
            m_states &= ~Fw::ActiveState;
    }
    using UITextEdit::onStyleApply;
    // Refers to the edit's own vector, so a later change of the edit shows through it.
    const std::vector<Rect>& selectionRects() const { return m_selectionRects; }
};

class TextEditFixture : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        // Bases go first: each class declared here names the one before it.
        g_lua.declareClass<UITextEdit, UIWidget>();
        g_lua.declareClass<TestTextEdit, UITextEdit>();
    }

    void TearDown() override
    {
        g_fonts.clearFonts();
        UIFixture::TearDown();
    }

    // An edit at (0, 0) of the given size, with the grid font and the given text.
    std::shared_ptr<TestTextEdit> makeEdit(const std::string& text = {}, const Size& size = Size(200, 20))
    {
        auto edit = std::make_shared<TestTextEdit>();
        edit->useFont(font);
        edit->setRect(Rect(0, 0, size.width(), size.height()));
        poll();
        edit->setText(text);
        return edit;
    }

    static ZTMLNodePtr styleNode(const std::vector<std::pair<std::string, std::string>>& properties)
    {
        auto style = ZTMLNode::create("TextEdit");
        for (const auto& [tag, value] : properties) {
            auto child = ZTMLNode::create(tag);
            child->setValue(value);
            style->addChild(child);
        }
        return style;
    }

    // Shared by the edits of one test and built before SetUp() runs.
    BitmapFontPtr font = fonttest::gridFont(10, 12);
};

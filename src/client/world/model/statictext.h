#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "client/declarations.h"
#include "framework/core/color.h"
#include "framework/core/point.h"
#include "framework/core/position.h"
#include "framework/core/rect.h"
#include "framework/services/scheduledevent.h"
#include "framework/graphics/text/cachedtext.h"
#include "framework/lua/luaobject.h"

// A speech bubble: one speaker's messages in one mode, each expiring after a time that grows
// with its length; the map drops the text when the last one expires. Also the overhead text of
// creatures and tiles, where only the text and colour are used. Logic thread only.
class StaticText : public LuaObject
{
public:
    struct Message
    {
        std::string text;
        int64_t expiry{ 0 }; // clock milliseconds
    };

    static constexpr size_t MAX_MESSAGES = 10;
    static constexpr int WRAP_WIDTH = 275;

    static StaticTextPtr create() { return std::make_shared<StaticText>(); }

    StaticText();
    ~StaticText() override;

    // False, changing nothing, when the text holds messages of another speaker or mode.
    bool addMessage(std::string_view name, uint8_t mode, std::string_view text);

    void setText(std::string_view text);
    void setFont(std::string_view fontName);
    void setColor(const Color& color) { m_color = color; }
    const Color& getColor() const { return m_color; }
    void drawText(const Point& dest, const Rect& bounds);

    std::string getText() const { return m_cachedText.getText(); }
    const CachedText& getCachedText() const { return m_cachedText; }
    const std::string& getName() const { return m_name; }
    uint8_t getMessageMode() const { return m_mode; }
    const std::deque<Message>& getMessages() const { return m_messages; }
    // The oldest message, or an empty text.
    std::string getFirstMessage() const { return m_messages.empty() ? std::string() : m_messages.front().text; }
    bool isEmpty() const { return m_messages.empty(); }
    const Position& getPosition() const { return m_position; }
    void setPosition(const Position& position) { m_position = position; }

private:
    void compose();
    void scheduleUpdate();
    void update();

    std::deque<Message> m_messages;
    std::string m_name;
    uint8_t m_mode{ 0 };
    Color m_color{ Color::white };
    CachedText m_cachedText;
    ScheduledEventPtr m_updateEvent;
    Position m_position;
};

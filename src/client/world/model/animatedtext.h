#pragma once

#include <cstdint>
#include <string>

#include "client/data/spriteanimator.h"
#include "client/declarations.h"
#include "framework/core/color.h"
#include "framework/core/point.h"
#include "framework/core/position.h"
#include "framework/graphics/text/cachedtext.h"
#include "framework/lua/luaobject.h"

// A short text that rises and fades over a map position (damage, healing). Numbers of the same
// colour added to a young text at one spot add up into it. Logic thread and g_mapDispatcher.
class AnimatedText : public LuaObject
{
public:
    AnimatedText();
    // The colour is an index of the 216-colour palette.
    AnimatedText(const std::string& text, uint8_t color);
    ~AnimatedText() override;

    // Placed on the map: sets the position, restarts the timer and schedules the removal.
    void onAppear(const Position& position);
    // Adds the other text's number into this one; false, changing nothing, when they differ.
    bool merge(const AnimatedTextPtr& other);

    const Color& getColor() const { return m_color; }
    const Point& getOffset() const { return m_offset; }
    void setOffset(const Point& offset) { m_offset = offset; }
    const std::string& getText() const { return m_cachedText.getText(); }
    const CachedText& getCachedText() const { return m_cachedText; }
    int64_t getStartTime() const { return m_animationTimer.start; }
    const Position& getPosition() const { return m_position; }
    void setPosition(const Position& position) { m_position = position; }
    // Removal delay on the map in ms: the setup's duration, halved while the frame rate is low.
    static int getDisplayDuration();

private:
    Color m_color{ Color::white };
    AnimationTimer m_animationTimer;
    CachedText m_cachedText;
    Point m_offset;
    Position m_position;
};

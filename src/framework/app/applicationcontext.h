#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/graphics/drawing/drawpooltype.h"

// What the entry hands to the application at start-up.
class ApplicationContext
{
public:
    virtual ~ApplicationContext() = default;
};

// How the loops ask the game to update and record its frames (the game client implements it).
class ApplicationDrawEvents
{
public:
    virtual ~ApplicationDrawEvents() = default;
    virtual void updateFrame() = 0;
    virtual void draw(DrawPoolType type) = 0;
    virtual bool canDraw(DrawPoolType type) const = 0;
    virtual bool isLoadingAsyncTexture() const = 0;
    virtual bool isUsingProtobuf() const = 0;
    // The map pools are recorded only while a game session is online.
    virtual bool isOnline() const = 0;
    virtual void reloadSprites(bool async) = 0;
    virtual void doMapScreenshot(const std::string& file) = 0;
};
using ApplicationDrawEventsPtr = std::shared_ptr<ApplicationDrawEvents>;

class GraphicalApplicationContext : public ApplicationContext
{
public:
    GraphicalApplicationContext(uint8_t spriteSize, ApplicationDrawEventsPtr drawEvents) :
        m_spriteSize(spriteSize), m_drawEvents(std::move(drawEvents))
    { }

    uint8_t getSpriteSize() const { return m_spriteSize; }
    const ApplicationDrawEventsPtr& getDrawEvents() const { return m_drawEvents; }

private:
    uint8_t m_spriteSize;
    ApplicationDrawEventsPtr m_drawEvents;
};

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "client/data/spriteanimator.h"
#include "client/declarations.h"
#include "client/outfit.h"
#include "framework/core/color.h"
#include "framework/core/point.h"
#include "framework/core/position.h"
#include "framework/graphics/declarations.h"
#include "framework/lua/luaobject.h"

// An extra outfit layer drawn over or under a creature: a creature-category thing type with its
// own colours, addons and offsets per direction (separate ones while mounted). Logic thread,
// except draw, which runs on the thread that records the map.
class Paperdoll : public LuaObject
{
public:
    struct DirControl
    {
        bool onTop{ true };
        int32_t x{ 0 };
        int32_t y{ 0 };
    };

    Paperdoll();
    Paperdoll(const Paperdoll& other) = default;
    ~Paperdoll() override = default;

    PaperdollPtr clone();

    // Called by the creature's outfit drawing once before the outfit (onTop false, with the
    // light view) and once after it (onTop true); draws the part whose on-top flag matches.
    void draw(const Point& dest, uint16_t animationPhase, bool mounted, bool onTop, bool drawThings,
        const Color& color, LightSink* lightView = nullptr);

    uint16_t getId() const { return m_id; }
    void setId(uint16_t id) { m_id = id; }
    uint16_t getThingId() const { return m_thingId; }
    void setThingId(uint16_t thingId) { m_thingId = thingId; }
    // Cached by the registry's getById; null until then.
    ThingType* getThingType() const { return m_thingType; }
    void setThingType(ThingType* type) { m_thingType = type; }

    uint8_t getPriority() const { return m_priority; }
    void setPriority(uint8_t priority) { m_priority = priority; }

    // 0 north, 1 east, 2 south, 3 west; the creature maps its diagonals to east or west.
    uint8_t getDirection() const { return m_direction; }
    void setDirection(uint8_t direction) { m_direction = direction; }

    float getSpeed() const { return m_speed / 100.f; }
    void setSpeed(float speed) { m_speed = static_cast<uint8_t>(speed * 100); }
    float getOpacity() const { return m_opacity / 100.f; }
    void setOpacity(float opacity) { m_opacity = static_cast<uint8_t>(opacity * 100); }
    float getSizeFactor() const { return m_sizeFactor; }
    void setSizeFactor(float factor) { m_sizeFactor = factor; }

    bool canDrawOnUI() const { return m_canDrawOnUI; }
    void setCanDrawOnUI(bool v) { m_canDrawOnUI = v; }
    bool isOnlyAddon() const { return m_onlyAddon; }
    void setOnlyAddon(bool v) { m_onlyAddon = v; }
    bool isUsingMountPattern() const { return m_useMountPattern; }
    void setUseMountPattern(bool v) { m_useMountPattern = v; }
    bool isShowingOnMount() const { return m_showOnMount; }
    void setShowOnMount(bool v) { m_showOnMount = v; }

    uint32_t getAddons() const { return m_addons; }
    void setAddons(uint32_t addons) { m_addons = addons; }
    // 1 when every bit of the mask is set (scripts receive the number).
    uint32_t hasAddon(uint32_t mask) const { return (m_addons & mask) == mask ? 1 : 0; }
    void setAddon(uint32_t mask) { m_addons |= mask; }
    void removeAddon(uint32_t mask) { m_addons &= ~mask; }

    // Back to the plain look: addons, offsets and the UI and only-addon flags.
    void reset();

    void setColor(uint8_t color);
    void setHeadColor(uint8_t color) { m_head = color; }
    void setBodyColor(uint8_t color) { m_body = color; }
    void setLegsColor(uint8_t color) { m_legs = color; }
    void setFeetColor(uint8_t color) { m_feet = color; }
    uint8_t getHeadColor() const { return m_head; }
    uint8_t getBodyColor() const { return m_body; }
    uint8_t getLegsColor() const { return m_legs; }
    uint8_t getFeetColor() const { return m_feet; }
    void setColorByOutfit(const Outfit& outfit);

    void setShader(std::string_view name);
    const PainterShaderProgramPtr& getShader() const { return m_shader; }

    void setOnTop(bool onTop);
    void setOffset(int16_t x, int16_t y);
    void setOnTopByDir(Lmc::Direction direction, bool onTop);
    void setDirOffset(Lmc::Direction direction, int8_t x, int8_t y, bool onTop = true);
    void setMountOffset(int16_t x, int16_t y);
    void setMountOnTopByDir(Lmc::Direction direction, bool onTop);
    void setMountDirOffset(Lmc::Direction direction, int8_t x, int8_t y, bool onTop = true);
    const DirControl& getDirControl(uint8_t direction) const { return m_offsets[direction & 3]; }
    const DirControl& getMountDirControl(uint8_t direction) const { return m_mountOffsets[direction & 3]; }

    // The phase drawn when the creature passes none.
    int getCurrentAnimationPhase();

private:
    uint8_t m_priority{ 1 };
    uint8_t m_head{ 0 };
    uint8_t m_body{ 0 };
    uint8_t m_legs{ 0 };
    uint8_t m_feet{ 0 };
    uint8_t m_speed{ 100 };
    uint8_t m_opacity{ 100 };
    uint16_t m_id{ 0 };
    uint16_t m_thingId{ 0 };
    uint32_t m_addons{ 0 };
    bool m_onlyAddon{ false };
    bool m_canDrawOnUI{ true };
    bool m_useMountPattern{ false };
    bool m_showOnMount{ true };
    ThingType* m_thingType{ nullptr };
    float m_sizeFactor{ 1.0f };
    AnimationTimer m_animationTimer;
    uint8_t m_direction{ 0 };
    std::array<DirControl, 4> m_offsets{};
    std::array<DirControl, 4> m_mountOffsets{};
    PainterShaderProgramPtr m_shader;
};

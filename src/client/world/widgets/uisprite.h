/*
 * Holds a sprite's texture together with its id, colour and visibility flag: the colour and flag
 * setters only store a value, and hasSprite goes by the texture, not by the id.
 */
#pragma once

#include <cstdint>

#include "framework/core/color.h"
#include "framework/graphics/declarations.h"
#include "framework/ui/uiwidget.h"

// Shows one raw sprite of the sprite file in a colour. Logic thread only.
class UISprite : public UIWidget
{
public:
    UISprite();
    ~UISprite() override;

    void drawSelf(DrawPoolType drawPane) override;

    void setSpriteId(int id);
    uint16_t getSpriteId() const { return m_spriteId; }
    void clearSprite();
    bool hasSprite() const { return m_texture != nullptr; }
    void setSpriteColor(const Color& color) { m_spriteColor = color; }
    const Color& getSpriteColor() const { return m_spriteColor; }
    void setSpriteVisible(bool visible) { m_spriteVisible = visible; }
    bool isSpriteVisible() const { return m_spriteVisible; }

protected:
    void onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode) override;

private:
    TexturePtr m_texture;
    // Sixteen bits, while setSpriteId takes an int: 65535 is the largest id that getSpriteId can
    // give back.
    uint16_t m_spriteId{ 0 };
    Color m_spriteColor{ Color::white };
    bool m_spriteVisible{ true };
};

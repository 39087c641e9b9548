/*
 * Shows a single sprite by id, stretched over the widget's padding box. setSpriteId builds the
 * texture once, and drawSelf reuses it, layered above the background and image but under border,
 * icon and text.
 */
#include "client/world/widgets/uisprite.h"

#include "client/data/spritemanager.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texture.h"
#include "framework/ztml/ztmlnode.h"

namespace {
// Below 1/255, about 0.0039, so even the faintest nonzero 8-bit alpha is drawn.
constexpr float MIN_VISIBLE_ALPHA = 0.003f;
}

UISprite::UISprite() = default;

UISprite::~UISprite() = default;

void UISprite::setSpriteId(int id)
{
    // Until the sprites are loaded the call is dropped and the id is not remembered, so it has to
    // be repeated afterwards.
    if (!g_sprites.isLoaded())
        return;

    // Only the low 16 bits count: 65537 selects sprite 1, and 65536 clears like 0.
    m_spriteId = static_cast<uint16_t>(id);
    m_texture = nullptr;
    if (m_spriteId == 0)
        return;

    bool busy = false;
    // Without an image the id stays set but no sprite appears until setSpriteId is called again.
    if (const ImagePtr image = g_sprites.fetchSpriteImage(m_spriteId, busy)) {
        m_texture = std::make_shared<Texture>(image, false, false);
        m_texture->allowAtlasCache();
    }
}

void UISprite::clearSprite()
{
    if (!g_sprites.isLoaded())
        return;
    m_spriteId = 0;
    m_texture = nullptr;
}

void UISprite::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;

    if (m_backgroundColor.aF() > MIN_VISIBLE_ALPHA)
        drawBackground(m_rect);
    drawImage(m_rect);

    if (m_spriteVisible && m_texture)
        g_drawPool.addTexturedRect(getPaddingRect(), m_texture, Rect(0, 0, m_texture->getWidth(), m_texture->getHeight()), m_spriteColor);

    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UISprite::onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);

    for (const ZTMLNodePtr& node : styleNode->children()) {
        if (node->isNull())
            continue;
        const std::string& tag = node->tag();
        if (tag == "sprite-id")
            setSpriteId(node->value<int>());
        else if (tag == "sprite-visible")
            setSpriteVisible(node->value<bool>());
        else if (tag == "sprite-color")
            setSpriteColor(node->value<Color>());
    }
}

/*
 * Draws a creature through a frame buffer two sprites wide and high, released into the padding
 * rectangle or a fixed square. The setters put outfit, direction, shader and mark on the creature
 * itself, so drawSelf only reads them. setOutfit and the outfit style keys make a creature when
 * there is none; one given to setCreature is shared, so later setter calls change it for its other
 * holders too. Shader name and direction are also kept in the widget, ready for a creature that
 * setOutfit makes later.
 */
#include "client/world/widgets/uicreature.h"

#include <algorithm>

#include "client/data/gameconfig.h"
#include "client/data/thingtype.h"
#include "client/outfitpalette.h"
#include "client/world/model/creature.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/ztml/ztmlnode.h"

namespace {

constexpr float MIN_VISIBLE_ALPHA = 0.003f;

bool sameRgb(const Color& a, const Color& b) { return a.r() == b.r() && a.g() == b.g() && a.b() == b.b(); }

} // namespace

UICreature::UICreature() = default;

UICreature::~UICreature() = default;

// Copies direction and outfit from the creature, where setOutfit goes the other way. Null resets
// the outfit but leaves m_direction, which the next creature made by setOutfit starts with.
void UICreature::setCreature(const CreaturePtr& creature)
{
    m_creature = creature;
    if (m_creature) {
        m_direction = m_creature->getDirection();
        m_outfit = m_creature->getOutfit();
        syncMark();
    } else {
        m_outfit = Outfit();
    }
}

void UICreature::setOutfit(const Outfit& outfit)
{
    m_outfit = outfit;
    if (!m_creature)
        m_creature = std::make_shared<Creature>();
    m_creature->setDirection(m_direction);
    m_creature->setOutfit(outfit);
    // Shader and mark are applied again because the creature may be new and would miss a shader
    // name or image colour set before it existed.
    applyShader();
    syncMark();
}

void UICreature::setImageColor(const Color& color)
{
    UIWidget::setImageColor(color);
    syncMark();
}

// With a red image colour and a creature already marked red at half alpha nothing is set, so the
// pulse goes on undisturbed. When the image colour returns to white, a marked creature is given
// white, while an unmarked one is left alone. A colour set before there is a creature is not lost,
// as setCreature and setOutfit call this again.
void UICreature::syncMark()
{
    // The image colour tints the creature; the marked colour pulses its alpha, so only the
    // colour itself is compared.
    if (!m_creature)
        return;
    const Color& imageColor = getImageColor();
    const bool marked = m_creature->isMarked();
    if ((marked && !sameRgb(m_creature->getMarkedColor(), imageColor)) || (!marked && imageColor.rgba() != Color::white.rgba()))
        m_creature->setMarkedColor(imageColor);
}

void UICreature::setCreatureSize(uint8_t size)
{
    // Size 0 lets drawSelf use the whole padding rectangle as its target.
    m_creatureSize = size;
    setRect(Rect(getX(), getY(), size, size));
}

Lmc::Direction UICreature::getDirection() const { return m_creature ? m_creature->getDirection() : Lmc::InvalidDirection; }

void UICreature::setDirection(Lmc::Direction direction)
{
    m_direction = direction;
    if (m_creature)
        m_creature->setDirection(direction);
}

void UICreature::setShader(const std::string& name)
{
    m_shaderName = name;
    applyShader();
}

void UICreature::applyShader()
{
    if (m_creature)
        m_creature->setShader(m_shaderName);
}

// A stored name is not enough: the creature must hold a nonzero id that g_shaders can resolve.
bool UICreature::hasShader() { return m_creature && m_creature->getShaderId() != 0 && g_shaders.getShaderById(m_creature->getShaderId()); }

void UICreature::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;

    // The base widget's parts; the widget's own shader belongs to the creature here.
    if (m_backgroundColor.aF() > MIN_VISIBLE_ALPHA)
        drawBackground(m_rect);
    drawImage(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
    drawBorder(m_rect);

    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!m_creature || !pool)
        return;

    // Drawn on a worker thread while the map pass may draw the same creature: the outfit and the
    // mark were given to the creature by the setters.
    if (!m_creature->canDraw(Color::white))
        return;

    const int spriteSize = g_gameConfig.getSpriteSize();
    int size = m_creature->getExactSize(0, 0, 0, 0, 0);
    if (!g_gameConfig.isUseCropSizeForUIDraw()) {
        if (const auto* type = m_creature->getThingType())
            size = std::max(size, type->getRealSize());
    }

    // Bound only after the last early return, so each bind is matched by the release below.
    pool->bindFrameBuffer(Size(2 * spriteSize, 2 * spriteSize));

    const Point displacement = m_creature->getDisplacement();
    // Centring comes to half the size: with 32-pixel sprites, size 32 gives 32 + 16 - 32 = 16 and
    // size 64 gives 64 + 0 - 32 = 32, the same as uncentred.
    const int offset = m_centered ? size + (2 * spriteSize - size) / 2 - spriteSize : spriteSize;
    const Point dest(displacement.x + offset, displacement.y + offset);

    m_creature->drawOutfit(dest, Color::white);
    // The second pass tints over the first; a mark takes precedence over a highlight.
    if (m_creature->isMarked())
        m_creature->drawOutfit(dest, m_creature->getMarkedColor());
    else if (m_creature->isHighlighted())
        m_creature->drawOutfit(dest, m_creature->getHighlightColor());

    Rect target = getPaddingRect();
    if (m_creatureSize != 0)
        target = Rect(target.x(), target.y(), m_creatureSize, m_creatureSize);
    pool->releaseFrameBuffer(target);
}

void UICreature::onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode)
{
    // The outfit keys change the shown creature's outfit, made first when there is none.
    const auto currentOutfit = [this] {
        if (!m_creature)
            m_creature = std::make_shared<Creature>();
        return m_creature->getOutfit();
    };
    // Palette index and resolved colour change together so that they agree. Working on a copy of
    // the current outfit keeps what earlier keys set: outfit-head after outfit-id leaves the id
    // alone.
    const auto setColor = [&](int index, uint8_t Outfit::*part, Color Outfit::*color) {
        Outfit outfit = currentOutfit();
        outfit.*part = static_cast<uint8_t>(index);
        outfit.*color = getOutfitColor(index);
        setOutfit(outfit);
    };

    for (const ZTMLNodePtr& node : styleNode->children()) {
        if (node->isNull())
            continue;
        const std::string& tag = node->tag();
        if (tag == "creature-center")
            setCenter(node->value<bool>());
        else if (tag == "creature-size")
            setCreatureSize(static_cast<uint8_t>(node->value<int>()));
        else if (tag == "outfit-id") {
            Outfit outfit = currentOutfit();
            outfit.category = ThingCategoryCreature;
            outfit.id = static_cast<uint16_t>(node->value<int>());
            setOutfit(outfit);
        } else if (tag == "outfit-head")
            setColor(node->value<int>(), &Outfit::head, &Outfit::headColor);
        else if (tag == "outfit-body")
            setColor(node->value<int>(), &Outfit::body, &Outfit::bodyColor);
        else if (tag == "outfit-legs")
            setColor(node->value<int>(), &Outfit::legs, &Outfit::legsColor);
        else if (tag == "outfit-feet")
            setColor(node->value<int>(), &Outfit::feet, &Outfit::feetColor);
        else if (tag == "outfit-direction")
            m_direction = static_cast<Lmc::Direction>(node->value<int>());
    }

    UIWidget::onStyleApply(styleName, styleNode);
}

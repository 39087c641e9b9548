/*
 * Draws one item in a widget, with its count, remaining time and charges written over it.
 * setItemId, setItemCount and setItem change what is held and then tell the script through
 * onItemChange; the drawing code reads the item afresh on each foreground pass. The widget keeps
 * the wanted id and the shader name itself, so that drawItem can put the id back on an item
 * changed elsewhere and setItemId can hand the shader to the item it creates or changes. A display
 * number set by a script is dropped by the next setItemId or setItem.
 */
#include "client/world/widgets/uiitem.h"

#include <algorithm>

#include <fmt/format.h>

#include "client/data/gameconfig.h"
#include "client/data/thingtypemanager.h"
#include "client/world/model/item.h"
#include "framework/core/cast.h"
#include "framework/core/demangle.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/lua/luacalls.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"

namespace {

constexpr float MIN_VISIBLE_ALPHA = 0.003f;
constexpr Color COUNT_COLOR{ 0xFFBFBFBFu };

uint8_t readUInt8(const ZTMLNode& node)
{
    // Read through an int so that the range check sees the real number: 256 or -1 throws here,
    // where a narrowing cast would turn them into 0 and 255.
    int value = 0;
    if (!stdext::cast(node.rawValue(), value) || value < 0 || value > UINT8_MAX)
        throw ZTMLException(node, fmt::format("failed to cast node value '{}' to type '{}'", node.rawValue(), stdext::typeDisplayName<uint8_t>()));
    return static_cast<uint8_t>(value);
}

// The id an item takes for `id`: ids without an item type become 0, as Item::setId does.
uint16_t drawableItemId(int id)
{
    // The lower bound is tested first because a negative id would become a huge size_t. The table
    // size is exclusive: with 100 types, id 99 is kept and id 100 becomes 0.
    return id >= 1 && static_cast<size_t>(id) < g_things.getThingTypes(ThingCategoryItem).size() ? static_cast<uint16_t>(id) : 0;
}

} // namespace

UIItem::UIItem() { setDraggable(true); }

UIItem::~UIItem() = default;

void UIItem::setItemId(int id)
{
    m_itemId = id;
    m_displayCount = 0;
    // An item already held is changed in place, so whoever shares the pointer sees the new id too.
    // m_itemId keeps the id as it was asked for, even one without a type.
    if (id == 0)
        m_item = nullptr;
    else if (m_item)
        m_item->setId(drawableItemId(id));
    else
        m_item = Item::create(id);

    if (m_item)
        m_item->setShader(m_shaderName);

    callLuaField("onItemChange");
}

void UIItem::setItemCount(int count)
{
    // Without an item the count is not remembered, though the script is still called; the id has
    // to be set first.
    if (m_item)
        m_item->setCount(count);
    callLuaField("onItemChange");
}

void UIItem::setItem(const ItemPtr& item)
{
    m_item = item;
    m_displayCount = 0;
    if (m_item)
        m_itemId = static_cast<int>(m_item->getId());
    callLuaField("onItemChange");
}

// The getters ask the item rather than m_itemId, so they give 0 while no item is held.
int UIItem::getItemId() const { return m_item ? static_cast<int>(m_item->getId()) : 0; }
int UIItem::getItemCount() const { return m_item ? m_item->getCount() : 0; }
int UIItem::getItemSubType() const { return m_item ? m_item->getSubType() : 0; }
int UIItem::getItemCountOrSubType() const { return m_item ? m_item->getCountOrSubType() : 0; }

void UIItem::setShowDuration(bool show)
{
    m_showDuration = show;
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

void UIItem::setShowCharges(bool show)
{
    m_showCharges = show;
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

void UIItem::setFlipDirection(uint8_t direction)
{
    m_flipDirection = direction;
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

void UIItem::setShader(const std::string& name)
{
    m_shaderName = name;
    if (m_item)
        m_item->setShader(name);
}

bool UIItem::hasShader() { return m_item && m_item->getShaderId() != 0 && g_shaders.getShaderById(m_item->getShaderId()); }

std::string UIItem::formatCount(int count)
{
    // 999 stays "999", 1005 becomes "1,005" thanks to the zero padding, and 12999 becomes "12K":
    // thousands are cut, not rounded.
    if (count < 1000)
        return std::to_string(count);
    if (count < 10000)
        return fmt::format("{},{:03d}", count / 1000, count % 1000);
    return fmt::format("{}K", count / 1000);
}

std::string UIItem::formatDuration(uint32_t seconds)
{
    // 3725 seconds give "1h02m" and 125 give "2m05"; from one hour on the seconds are left out.
    if (seconds >= 3600)
        return fmt::format("{}h{:02}m", seconds / 3600, (seconds % 3600) / 60);
    if (seconds >= 60)
        return fmt::format("{}m{:02}", seconds / 60, seconds % 60);
    return fmt::format("{}s", seconds);
}

void UIItem::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;

    if (m_backgroundColor.aF() > MIN_VISIBLE_ALPHA)
        drawBackground(m_rect);
    drawImage(m_rect);

    // Hiding the item skips only its picture; the texts are still drawn.
    if (m_itemVisible && m_item)
        drawItem();
    drawTexts();

    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UIItem::drawItem()
{
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;

    // Scripts may have changed the shared item's id; the widget's id wins. Compared with the id
    // the item can take, so that an id without type is not set (and logged) on every frame.
    const uint16_t wantedId = drawableItemId(m_itemId);
    if (m_item->getId() != wantedId)
        m_item->setId(wantedId);

    if (m_item->getColor().rgba() != getColor().rgba())
        m_item->setColor(getColor());
    // Asked for after the id is settled, as the size depends on the item's type, pattern and
    // current animation phase.
    const int exactSize = m_item->getExactSize(0, m_item->getPatternX(), m_item->getPatternY(), m_item->getPatternZ(), m_item->getCurrentAnimationPhase());
    m_item->drawThroughFrameBuffer(*pool, exactSize, getPaddingRect(), m_flipDirection);
}

void UIItem::drawTexts()
{
    const BitmapFont* font = g_gameConfig.getItemCountTextFont() ? g_gameConfig.getItemCountTextFont().get() : m_font.get();
    if (!font)
        return;

    if (m_showCount) {
        int count = 0;
        // A script's number wins over the item's own count and is drawn even when the widget holds
        // no item.
        if (m_displayCount >= 1)
            count = m_displayCount;
        else if (m_item && m_item->isStackable())
            count = m_item->getCountOrSubType();
        // A count of one is left out, unless a script asked for that number.
        if (count > 1 || (m_displayCount > 0 && count > 0))
            font->drawText(formatCount(count), m_rect, COUNT_COLOR, Fw::AlignBottomRight);
    }

    if (!m_item)
        return;

    if (m_showDuration) {
        if (const uint32_t seconds = m_item->getDurationTime(); seconds != 0)
            font->drawText(formatDuration(seconds), m_rect, Color::white, Fw::AlignBottomLeft);
    }

    if (m_showCharges) {
        if (const uint32_t charges = m_item->getCharges(); charges != 0) {
            const Rect rect(m_rect.x() + 2, m_rect.y() + 2, m_rect.width(), m_rect.height());
            font->drawText(std::to_string(charges), rect, Color::white, Fw::AlignTopLeft);
        }
    }
}

void UIItem::onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode)
{
    // Children apply in the order they are written: on a widget without an item, an item-count
    // placed before item-id has nothing to act on.
    for (const ZTMLNodePtr& node : styleNode->children()) {
        if (node->isNull())
            continue;
        const std::string& tag = node->tag();
        if (tag == "item-id")
            setItemId(node->value<int>());
        else if (tag == "item-count")
            setItemCount(node->value<int>());
        else if (tag == "item-visible")
            setItemVisible(node->value<bool>());
        else if (tag == "virtual")
            setVirtual(node->value<bool>());
        else if (tag == "always-show-count")
            setShowCount(node->value<bool>());
        else if (tag == "flip-direction")
            setFlipDirection(readUInt8(*node));
    }

    UIWidget::onStyleApply(styleName, styleNode);
}

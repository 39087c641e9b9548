#pragma once

#include <cstdint>
#include <string>

#include "client/declarations.h"
#include "framework/ui/uiwidget.h"

// Shows one item with its count, remaining duration and charges: inventory slots, containers,
// trade and shop lists. Draggable, so that scripts can move items between slots. Logic thread only.
class UIItem : public UIWidget
{
public:
    UIItem();
    ~UIItem() override;

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(const std::string& name) override;
    bool hasShader() override;

    void setItemId(int id);
    // Count and sub-type share one field of the item.
    void setItemCount(int count);
    void setItemSubType(int subType) { setItemCount(subType); }
    void setItem(const ItemPtr& item);
    void clearItem() { setItemId(0); }

    const ItemPtr& getItem() const { return m_item; }
    int getItemId() const;
    int getItemCount() const;
    int getItemSubType() const;
    int getItemCountOrSubType() const;

    void setItemVisible(bool visible) { m_itemVisible = visible; }
    bool isItemVisible() const { return m_itemVisible; }
    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    bool isVirtual() const { return m_virtual; }
    void setShowCount(bool show) { m_showCount = show; }
    bool isShowingCount() const { return m_showCount; }
    void setShowDuration(bool show);
    bool isShowingDuration() const { return m_showDuration; }
    void setShowCharges(bool show);
    bool isShowingCharges() const { return m_showCharges; }
    void setDisplayCount(int count) { m_displayCount = count; }
    int getDisplayCount() const { return m_displayCount; }
    void setFlipDirection(uint8_t direction);
    uint8_t getFlipDirection() const { return m_flipDirection; }

    // The texts drawn over the item; empty when nothing is shown.
    static std::string formatCount(int count);
    static std::string formatDuration(uint32_t seconds);

protected:
    void onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode) override;

private:
    void drawItem();
    void drawTexts();

    std::string m_shaderName;
    ItemPtr m_item;
    int m_itemId{ 0 };
    bool m_virtual{ false };
    bool m_itemVisible{ true };
    bool m_showCount{ true };
    bool m_showDuration{ false };
    bool m_showCharges{ false };
    int m_displayCount{ 0 };
    uint8_t m_flipDirection{ 0 };
};

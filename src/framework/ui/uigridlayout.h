#pragma once

#include <cstdint>
#include <optional>

#include "framework/core/size.h"
#include "framework/ui/uilayout.h"

// Puts the visible children into equal cells, row by row.
class UIGridLayout : public UILayout
{
public:
    using UILayout::UILayout;

    void applyStyle(const ZTMLNodePtr& styleNode) override;
    // Each run places every child: children that come, go or change are placed once per
    // dispatcher pass, however many, rather than once each.
    void addWidget(const UIWidgetPtr& /*widget*/) override { updateLater(); }
    void removeWidget(const UIWidgetPtr& /*widget*/) override { updateLater(); }
    void childChanged(const UIWidgetPtr& /*child*/) override { updateLater(); }

    void setCellSize(const Size& size);
    void setCellWidth(int width);
    void setCellHeight(int height);
    void setCellSpacing(uint8_t spacing);
    void setNumColumns(uint8_t columns);
    void setNumLines(uint16_t lines);
    void setFlow(bool flow);

    const Size& getCellSize() const { return m_cellSize; }
    uint8_t getCellSpacing() const { return m_cellSpacing; }
    uint8_t getNumColumns() const { return m_numColumns; }
    uint16_t getNumLines() const { return m_numLines; }

    bool isUIGridLayout() override { return true; }

protected:
    bool internalUpdate() override;

private:
    // As the boxes: one queued resize of the parent's height, to the size of the last run.
    void fitParentLater(int height);

    Size m_cellSize{ 16, 16 };
    uint8_t m_cellSpacing{ 0 };
    uint8_t m_numColumns{ 1 };
    // 0: no limit.
    uint16_t m_numLines{ 0 };
    bool m_autoSpacing{ false };
    bool m_fitChildren{ false };
    bool m_flow{ false };
    bool m_fitScheduled{ false };
    std::optional<int> m_fitHeight;
};

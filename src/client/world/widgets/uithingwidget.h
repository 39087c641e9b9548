#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "client/declarations.h"
#include "framework/ui/uiwidget.h"

// A widget that shows one effect or missile outside the map: the thing, its shader, whether it
// is drawn, and the style keys "<kind>-id", "<kind>-visible" and "virtual". Draggable. Logic
// thread only.
template<typename T>
class UIThingWidget : public UIWidget
{
public:
    void drawSelf(DrawPoolType drawPane) override;
    void setShader(const std::string& name) override;
    bool hasShader() override;

    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    bool isVirtual() const { return m_virtual; }

protected:
    UIThingWidget();
    ~UIThingWidget() override;

    // Id 0 clears the thing; any other creates it when there is none and sets its id.
    void setThingId(int id);
    int getThingId() const;
    // Applies the keys this widget knows; `kind` names them ("effect", "missile"). False for others.
    bool applyThingStyle(std::string_view kind, const ZTMLNodePtr& node);

    std::shared_ptr<T> m_thing;
    bool m_thingVisible{ true };

private:
    std::string m_shaderName;
    bool m_virtual{ false };
};

/*
 * Implements the widget's template members, which are compiled only for the two types instantiated
 * at the end. Style nodes reach the setters through applyThingStyle, and drawSelf later draws from
 * the state they left. The shader name is kept in the widget, apart from the thing, so it can be
 * set before there is a thing and outlasts a cleared one.
 */
#include "client/world/widgets/uithingwidget.h"

#include "client/world/model/effect.h"
#include "client/world/model/missile.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/ztml/ztmlnode.h"

namespace {
// One step of an 8-bit alpha is 1/255, about 0.0039, and passes this limit; zero does not.
constexpr float MIN_VISIBLE_ALPHA = 0.003f;
}

template<typename T>
UIThingWidget<T>::UIThingWidget()
{
    setDraggable(true);
}

template<typename T>
UIThingWidget<T>::~UIThingWidget() = default;

template<typename T>
void UIThingWidget<T>::setThingId(int id)
{
    if (id == 0) {
        m_thing = nullptr;
        return;
    }
    if (!m_thing)
        m_thing = T::create();
    m_thing->setId(static_cast<uint32_t>(id));
    // A thing just created knows nothing of an earlier setShader call, so the stored name is
    // handed over here.
    m_thing->setShader(m_shaderName);
}

template<typename T>
int UIThingWidget<T>::getThingId() const
{
    return m_thing ? static_cast<int>(m_thing->getId()) : 0;
}

template<typename T>
void UIThingWidget<T>::setShader(const std::string& name)
{
    m_shaderName = name;
    if (m_thing)
        m_thing->setShader(name);
}

template<typename T>
bool UIThingWidget<T>::hasShader()
{
    // The id alone is not enough: the shader manager must also still find a shader under it.
    return m_thing && m_thing->getShaderId() != 0 && g_shaders.getShaderById(m_thing->getShaderId());
}

template<typename T>
void UIThingWidget<T>::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;

    if (m_backgroundColor.aF() > MIN_VISIBLE_ALPHA)
        drawBackground(m_rect);
    drawImage(m_rect);

    DrawPool* pool = g_drawPool.getCurrentPool();
    // Drawn between the image and the border, so border, icon and text lie on top of the thing.
    if (m_thingVisible && m_thing && pool)
        m_thing->drawThroughFrameBuffer(*pool, m_thing->getExactSize(0, 0, 0, 0, 0), getPaddingRect());

    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

template<typename T>
bool UIThingWidget<T>::applyThingStyle(std::string_view kind, const ZTMLNodePtr& node)
{
    const std::string& tag = node->tag();
    const std::string prefix(kind);
    // With kind "effect" this matches "effect-id"; "virtual" further down has no prefix.
    if (tag == prefix + "-id")
        setThingId(node->value<int>());
    else if (tag == prefix + "-visible")
        m_thingVisible = node->value<bool>();
    else if (tag == "virtual")
        setVirtual(node->value<bool>());
    else
        return false;
    return true;
}

template class UIThingWidget<Effect>;
template class UIThingWidget<Missile>;

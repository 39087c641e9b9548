/*
 * Manages what is shown on or around a creature: status textures, icons, squares, text, an
 * information widget, paperdolls and attached effects. Most setters just store state for drawing,
 * while the shield blink and the timed square also schedule their own follow-up on the dispatcher,
 * holding the creature alive until it has run. Paperdolls and icons report to scripts, whose
 * handlers may call back into the creature, so the lists are brought up to date before those
 * calls. Transforming effects work through setOutfit: the old outfit is saved in the effect and
 * put back when it is detached.
 */
#include <algorithm>

#include "client/data/gameconfig.h"
#include "client/data/thingtype.h"
#include "client/world/model/worldsession.h"
#include "client/lua/luagamevalues.h"
#include "client/world/model/attachedeffect.h"
#include "client/world/model/creature.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "client/world/model/paperdoll.h"
#include "client/world/model/statictext.h"
#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/drawing/paintershaderprogram.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/graphics/images/texturemanager.h"
#include "framework/graphics/text/alignment.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uiwidget.h"

namespace {
// An empty name gives null, which is how a caller takes a texture away.
TexturePtr textureOf(const std::string& filename) { return filename.empty() ? nullptr : g_textures.getTexture(filename); }
}

void Creature::setSkullTexture(const std::string& filename) { m_skullTexture = textureOf(filename); }
void Creature::setEmblemTexture(const std::string& filename) { m_emblemTexture = textureOf(filename); }
void Creature::setTypeTexture(const std::string& filename) { m_typeTexture = textureOf(filename); }
void Creature::setIconTexture(const std::string& filename) { m_iconTexture = textureOf(filename); }
void Creature::setTypingIconTexture(const std::string& filename) { m_typingIconTexture = textureOf(filename); }

void Creature::setShieldTexture(const std::string& filename, bool blink)
{
    m_shieldTexture = textureOf(filename);
    m_showShieldTexture = true;

    // Starts the cycle only if none is marked as running. Blinking again with a new texture joins
    // the current cycle; a second one would flip the flag twice per period.
    if (blink && !m_shieldBlink)
        g_dispatcher.scheduleEvent([self = self()] { self->updateShield(); }, g_gameConfig.getShieldBlinkTicks());

    m_shieldBlink = blink;
}

// One tick of the blink. It flips the visibility and schedules itself again while there is a
// shield and blinking is on, so the flag runs true, false, true on successive ticks. Once blinking
// is turned off, the last tick leaves the texture showing, whichever half it was in.
void Creature::updateShield()
{
    m_showShieldTexture = !m_showShieldTexture;

    if (m_shield != 0 && m_shieldBlink)
        g_dispatcher.scheduleEvent([self = self()] { self->updateShield(); }, g_gameConfig.getShieldBlinkTicks());
    else if (!m_shieldBlink)
        m_showShieldTexture = true;
    else
        // No shield any more: the cycle ends where it is, and a later blink request starts a new one.
        m_shieldBlink = false;
}

void Creature::setIconsTexture(const std::string& filename, const Rect& clip, uint16_t count)
{
    // Created here as well as in setIcons, since either can be called first.
    if (!m_icons) {
        m_icons = std::make_unique<IconsData>();
        m_icons->countText.setFont(g_gameConfig.getStaticTextFont());
        m_icons->countText.setAlign(Fw::AlignCenter);
    }
    m_icons->iconTextures.push_back({ textureOf(filename), clip, count });
}

void Creature::setIcons(const std::vector<Icon>& icons)
{
    if (!m_icons) {
        m_icons = std::make_unique<IconsData>();
        m_icons->countText.setFont(g_gameConfig.getStaticTextFont());
        m_icons->countText.setAlign(Fw::AlignCenter);
    }
    // The old pictures must go before the events below: a handler that answers with
    // setIconsTexture adds to this list, and clearing it later would drop the new ones.
    m_icons->iconTextures.clear();
    m_icons->icons = icons;

    // Runs over the caller's list and not the stored copy, which a handler may replace by calling
    // setIcons. An empty list clears the icons and fires nothing.
    for (const auto& [first, second, third] : icons)
        callLuaField("onIconsChange", first, second, third);
}

std::vector<Creature::Icon> Creature::getIcons() const { return m_icons ? m_icons->icons : std::vector<Icon>{}; }

void Creature::addTimedSquare(uint8_t color)
{
    m_showTimedSquare = true;
    // Color 0 is replaced by 1; other values are used as given.
    m_timedSquareColor = Color::from8bit(color != 0 ? color : 1);

    // Earlier hides stay scheduled: the first to run hides the square.
    g_dispatcher.scheduleEvent([self = self()] { self->hideTimedSquare(); }, g_gameConfig.getVolatileSquareDuration());
}

// No timer here: the square stays until hideStaticSquare.
void Creature::showStaticSquare(const Color& color)
{
    m_showStaticSquare = true;
    m_staticSquareColor = color;
}

void Creature::setMountShader(const std::string& name)
{
    // Reset first, so an empty or unknown name doesn't leave the previous shader in use.
    m_mountShaderId = 0;
    if (name.empty())
        return;
    if (const auto shader = g_shaders.getShader(name))
        m_mountShaderId = shader->getManagerIndex();
}

void Creature::sendTyping()
{
    const LocalPlayerPtr& player = worldSession().getLocalPlayer();
    if (!worldSession().isOnline() || !player || player->isDead())
        return;
    // The session has no game protocol yet, so there is nothing to send the typing state through.
}

void Creature::setText(const std::string& text, const Color& color)
{
    // Made once and then reused, so later calls change the text and color of the same object.
    if (!m_text)
        m_text = std::make_shared<StaticText>();
    m_text->setText(text);
    m_text->setColor(color);
}

std::string Creature::getText() { return m_text ? m_text->getText() : std::string(); }

void Creature::setWidgetInformation(const UIWidgetPtr& widget)
{
    if (m_widgetInformation == widget)
        return;

    // The old widget leaves the map before the new one is stored. One that is already destroyed is
    // not unregistered from here.
    if (m_widgetInformation && !m_widgetInformation->isDestroyed())
        g_map.unregisterAttachedWidget(m_widgetInformation);

    m_widgetInformation = widget;
    if (!widget)
        return;

    widget->setDraggable(false);
    // A widget that the map already holds is not registered a second time.
    if (!g_map.hasAttachedWidget(widget))
        g_map.registerAttachedWidget(widget, std::static_pointer_cast<AttachableObject>(self()));
}

void Creature::attachPaperdoll(const PaperdollPtr& paperdoll)
{
    if (!paperdoll)
        return;

    paperdoll->setDirection(m_direction);
    // Keeps the list sorted by rising priority, with equals in order of arrival: a new 3 put into
    // 1, 3, 3, 5 lands just before the 5.
    const auto position = std::find_if(m_paperdolls.begin(), m_paperdolls.end(),
        [&](const PaperdollPtr& other) { return other->getPriority() > paperdoll->getPriority(); });
    m_paperdolls.insert(position, paperdoll);

    // Posted and not called at once, so the handler runs after the current caller is done. The
    // captured pointers keep both objects alive, though the paperdoll may be detached by then.
    g_dispatcher.addEvent([self = self(), paperdoll] { paperdoll->callLuaField("onAttach", self); });
}

bool Creature::detachPaperdollById(uint16_t id)
{
    const auto it = std::find_if(m_paperdolls.begin(), m_paperdolls.end(), [id](const PaperdollPtr& p) { return p->getId() == id; });
    if (it == m_paperdolls.end())
        return false;

    // Erasing invalidates the iterator and drops the list's share, so this copy keeps the
    // paperdoll alive for the call. Its handler already sees the list without it.
    const PaperdollPtr paperdoll = *it;
    m_paperdolls.erase(it);
    paperdoll->callLuaField("onDetach", self());
    return true;
}

// With duplicate ids the one of lowest priority is found, as in detachPaperdollById. Null if there
// is none.
PaperdollPtr Creature::getPaperdollById(uint16_t id)
{
    const auto it = std::find_if(m_paperdolls.begin(), m_paperdolls.end(), [id](const PaperdollPtr& p) { return p->getId() == id; });
    return it != m_paperdolls.end() ? *it : nullptr;
}

void Creature::clearPaperdolls()
{
    // The list is moved out first, so handlers that attach or detach paperdolls change the member
    // and not the list being looped over. A paperdoll attached by a handler therefore stays.
    const auto paperdolls = std::move(m_paperdolls);
    m_paperdolls.clear();
    const CreaturePtr creature = self();
    for (const auto& paperdoll : paperdolls)
        paperdoll->callLuaField("onDetach", creature);
}

void Creature::setDisableWalkAnimation(bool disable)
{
    // The test for 0 below matters because the counter is unsigned: one release too many would
    // otherwise wrap it to 255 and hold the animation off.
    if (disable)
        ++m_disableWalkAnimation;
    else if (m_disableWalkAnimation > 0)
        --m_disableWalkAnimation;
}

void Creature::setBounce(uint8_t minHeight, uint8_t maxHeight, uint16_t speed)
{
    m_bounceMinHeight = minHeight;
    m_bounceMaxHeight = maxHeight;
    m_bounceSpeed = speed;
    // Restarts the bounce from now, even if the values are the same as before.
    m_bounceTimer = g_clock.millis();
}

void Creature::onEffectAttached(const AttachedEffectPtr& effect)
{
    // Paired with the release in onEffectDetached, so the effect must answer the same both times
    // or the count drifts.
    if (effect->isDisabledWalkAnimation())
        setDisableWalkAnimation(true);

    const ThingType* type = effect->getThingType();
    // Gives the new effect the current four-way facing; setDirection takes care of later turns.
    if (type && (type->getCategory() == ThingCategoryCreature || type->getCategory() == ThingCategoryMissile))
        effect->setDirection(static_cast<Lmc::Direction>(m_patternX));
}

// Turns the creature into the effect's type. An outfit that is already temporary is left alone, so
// with two transforming effects the first wins and the saved outfit is always a lasting one.
void Creature::onEffectAttachedDeferred(const AttachedEffectPtr& effect)
{
    const ThingType* type = effect->getThingType();
    if (!effect->isTransform() || !type || m_outfit.temporary)
        return;

    // Must come before setOutfit below, which overwrites m_outfit.
    effect->setOutfit(m_outfit);

    Outfit outfit = m_outfit;
    outfit.temporary = true;
    outfit.category = type->getCategory();
    // Follows the rule of getThingType: an item type 3031 goes into auxId with the item category,
    // while a creature type goes into id.
    if (outfit.category == ThingCategoryCreature)
        outfit.id = type->getId();
    else
        outfit.auxId = type->getId();
    setOutfit(outfit, true);
}

void Creature::onEffectDetached(const AttachedEffectPtr& effect)
{
    if (effect->isDisabledWalkAnimation())
        setDisableWalkAnimation(false);

    // An invalid category means that the effect holds no saved outfit, as when it was refused on
    // attaching, and then the current look stays. The restored outfit is not temporary, so a later
    // effect can transform the creature again.
    if (effect->isTransform() && effect->getOutfit().category != ThingInvalidCategory)
        setOutfit(effect->getOutfit(), true);
}

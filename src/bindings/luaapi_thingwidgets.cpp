/*
 * Registers the widgets that show game objects, progress and graphs, so scripts can create them
 * and drive them by method calls. All of them are declared as children of UIWidget, and each has a
 * create function that returns a shared pointer. Some names repeat from class to class, such as
 * setVirtual or getDirection, but each is bound to the class it is listed under. The two functions
 * do not depend on each other, as neither uses a class the other declares.
 */
#include <memory>

#include "bindings/luaapi.h"
#include "client/lua/luagamevalues.h"
#include "client/world/model/creature.h"
#include "client/world/model/effect.h"
#include "client/world/model/item.h"
#include "client/world/model/missile.h"
#include "client/world/widgets/uicreature.h"
#include "client/world/widgets/uieffect.h"
#include "client/world/widgets/uigraph.h"
#include "client/world/widgets/uiitem.h"
#include "client/world/widgets/uimissile.h"
#include "client/world/widgets/uiprogressrect.h"
#include "client/world/widgets/uisprite.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luavaluecasts.h"

// Each class is handled as a block: declaration, factory, then methods. The template argument and
// the member pointer should name the same class, so a line copied from another block has to be
// changed in both places.
void luaapi::registerThingWidgets()
{
    // UIWidget is only named as the parent here; its own methods are not registered in this
    // function.
    g_lua.declareClass<UIItem, UIWidget>();
    // Called on the class, without an object. The lambda passes no arguments, so scripts set the
    // widget up through the methods below, and it keeps no copy of the pointer, so the widget
    // lives as long as someone holds it.
    g_lua.exposeClassFunction<UIItem>("create", [] { return std::make_shared<UIItem>(); });
    g_lua.exposeClassMethod<UIItem>("setItemId", &UIItem::setItemId);
    // Count and sub-type are one field of the item: both names run the same member.
    g_lua.exposeClassMethod<UIItem>("setItemCount", &UIItem::setItemCount);
    // setItemSubType(5) is thus the same call as setItemCount(5), and using both on one widget
    // sets the same field twice.
    g_lua.exposeClassMethod<UIItem>("setItemSubType", &UIItem::setItemCount);
    g_lua.exposeClassMethod<UIItem>("setItemVisible", &UIItem::setItemVisible);
    g_lua.exposeClassMethod<UIItem>("setItem", &UIItem::setItem);
    g_lua.exposeClassMethod<UIItem>("setVirtual", &UIItem::setVirtual);
    g_lua.exposeClassMethod<UIItem>("setShowCount", &UIItem::setShowCount);
    g_lua.exposeClassMethod<UIItem>("setShowDuration", &UIItem::setShowDuration);
    g_lua.exposeClassMethod<UIItem>("setShowCharges", &UIItem::setShowCharges);
    g_lua.exposeClassMethod<UIItem>("setDisplayCount", &UIItem::setDisplayCount);
    g_lua.exposeClassMethod<UIItem>("clearItem", &UIItem::clearItem);
    g_lua.exposeClassMethod<UIItem>("getItemId", &UIItem::getItemId);
    // Reading is split where writing is not: getItemCount, getItemSubType and
    // getItemCountOrSubType are three separate members, so they need not give the same answer for
    // one item.
    g_lua.exposeClassMethod<UIItem>("getItemCount", &UIItem::getItemCount);
    g_lua.exposeClassMethod<UIItem>("getItemSubType", &UIItem::getItemSubType);
    g_lua.exposeClassMethod<UIItem>("getItemCountOrSubType", &UIItem::getItemCountOrSubType);
    g_lua.exposeClassMethod<UIItem>("getItem", &UIItem::getItem);
    g_lua.exposeClassMethod<UIItem>("isVirtual", &UIItem::isVirtual);
    g_lua.exposeClassMethod<UIItem>("isItemVisible", &UIItem::isItemVisible);
    // Of the classes registered here, only UIItem has flip direction entries.
    g_lua.exposeClassMethod<UIItem>("setFlipDirection", &UIItem::setFlipDirection);
    g_lua.exposeClassMethod<UIItem>("getFlipDirection", &UIItem::getFlipDirection);

    // Follows the item block in shape, with id, object, visible and virtual entries, but has
    // nothing for counts, charges or duration.
    g_lua.declareClass<UIEffect, UIWidget>();
    g_lua.exposeClassFunction<UIEffect>("create", [] { return std::make_shared<UIEffect>(); });
    g_lua.exposeClassMethod<UIEffect>("setEffectId", &UIEffect::setEffectId);
    g_lua.exposeClassMethod<UIEffect>("setEffectVisible", &UIEffect::setEffectVisible);
    g_lua.exposeClassMethod<UIEffect>("setEffect", &UIEffect::setEffect);
    g_lua.exposeClassMethod<UIEffect>("setVirtual", &UIEffect::setVirtual);
    g_lua.exposeClassMethod<UIEffect>("clearEffect", &UIEffect::clearEffect);
    g_lua.exposeClassMethod<UIEffect>("getEffectId", &UIEffect::getEffectId);
    g_lua.exposeClassMethod<UIEffect>("getEffect", &UIEffect::getEffect);
    g_lua.exposeClassMethod<UIEffect>("isVirtual", &UIEffect::isVirtual);
    g_lua.exposeClassMethod<UIEffect>("isEffectVisible", &UIEffect::isEffectVisible);

    // Same shape as UIEffect, plus a direction that can be set and read back.
    g_lua.declareClass<UIMissile, UIWidget>();
    g_lua.exposeClassFunction<UIMissile>("create", [] { return std::make_shared<UIMissile>(); });
    g_lua.exposeClassMethod<UIMissile>("setMissileId", &UIMissile::setMissileId);
    g_lua.exposeClassMethod<UIMissile>("setMissileVisible", &UIMissile::setMissileVisible);
    g_lua.exposeClassMethod<UIMissile>("setMissile", &UIMissile::setMissile);
    g_lua.exposeClassMethod<UIMissile>("setVirtual", &UIMissile::setVirtual);
    g_lua.exposeClassMethod<UIMissile>("clearMissile", &UIMissile::clearMissile);
    g_lua.exposeClassMethod<UIMissile>("getMissileId", &UIMissile::getMissileId);
    g_lua.exposeClassMethod<UIMissile>("getMissile", &UIMissile::getMissile);
    g_lua.exposeClassMethod<UIMissile>("isVirtual", &UIMissile::isVirtual);
    g_lua.exposeClassMethod<UIMissile>("isMissileVisible", &UIMissile::isMissileVisible);
    g_lua.exposeClassMethod<UIMissile>("setDirection", &UIMissile::setDirection);
    g_lua.exposeClassMethod<UIMissile>("getDirection", &UIMissile::getDirection);

    // The shortest block: a sprite widget is driven by id and colour, with no object, visible or
    // virtual entries as in the three blocks above. hasSprite lets a script test for a sprite
    // without interpreting the id.
    g_lua.declareClass<UISprite, UIWidget>();
    g_lua.exposeClassFunction<UISprite>("create", [] { return std::make_shared<UISprite>(); });
    g_lua.exposeClassMethod<UISprite>("setSpriteId", &UISprite::setSpriteId);
    g_lua.exposeClassMethod<UISprite>("clearSprite", &UISprite::clearSprite);
    g_lua.exposeClassMethod<UISprite>("getSpriteId", &UISprite::getSpriteId);
    g_lua.exposeClassMethod<UISprite>("setSpriteColor", &UISprite::setSpriteColor);
    g_lua.exposeClassMethod<UISprite>("hasSprite", &UISprite::hasSprite);

    // There is no id entry here as in the blocks above: a creature widget is given a creature or
    // an outfit.
    g_lua.declareClass<UICreature, UIWidget>();
    g_lua.exposeClassFunction<UICreature>("create", [] { return std::make_shared<UICreature>(); });
    g_lua.exposeClassMethod<UICreature>("setCreature", &UICreature::setCreature);
    g_lua.exposeClassMethod<UICreature>("setOutfit", &UICreature::setOutfit);
    g_lua.exposeClassMethod<UICreature>("setCreatureSize", &UICreature::setCreatureSize);
    g_lua.exposeClassMethod<UICreature>("getCreature", &UICreature::getCreature);
    g_lua.exposeClassMethod<UICreature>("getCreatureSize", &UICreature::getCreatureSize);
    // These direction entries are separate from those of UIMissile, since neither class derives
    // from the other; a change to one pair does not carry over.
    g_lua.exposeClassMethod<UICreature>("getDirection", &UICreature::getDirection);
    g_lua.exposeClassMethod<UICreature>("setDirection", &UICreature::setDirection);
    // Setter and getter are not spelled alike: setCenter is matched by isCentered, so scripts will
    // find no getCenter.
    g_lua.exposeClassMethod<UICreature>("setCenter", &UICreature::setCenter);
    g_lua.exposeClassMethod<UICreature>("isCentered", &UICreature::isCentered);
}

// Stands apart from registerThingWidgets, so both have to be called to give scripts the full set
// of widgets in this group.
void luaapi::registerProgressAndGraph()
{
    g_lua.declareClass<UIProgressRect, UIWidget>();
    g_lua.exposeClassFunction<UIProgressRect>("create", [] { return std::make_shared<UIProgressRect>(); });
    g_lua.exposeClassMethod<UIProgressRect>("setPercent", &UIProgressRect::setPercent);
    g_lua.exposeClassMethod<UIProgressRect>("getPercent", &UIProgressRect::getPercent);
    // stop, setDuration and start are bound as three independent calls. The binding imposes no
    // order among them, so any such rule is the widget's own to keep.
    g_lua.exposeClassMethod<UIProgressRect>("stop", &UIProgressRect::stop);
    g_lua.exposeClassMethod<UIProgressRect>("setDuration", &UIProgressRect::setDuration);
    g_lua.exposeClassMethod<UIProgressRect>("start", &UIProgressRect::start);
    g_lua.exposeClassMethod<UIProgressRect>("showTime", &UIProgressRect::showTime);
    g_lua.exposeClassMethod<UIProgressRect>("showProgress", &UIProgressRect::showProgress);
    g_lua.exposeClassMethod<UIProgressRect>("getTimeElapsed", &UIProgressRect::getTimeElapsed);
    g_lua.exposeClassMethod<UIProgressRect>("getDuration", &UIProgressRect::getDuration);
    // Has its own getter in isPercentReverse; getPercent belongs to setPercent.
    g_lua.exposeClassMethod<UIProgressRect>("setPercentReverse", &UIProgressRect::setPercentReverse);
    g_lua.exposeClassMethod<UIProgressRect>("isPercentReverse", &UIProgressRect::isPercentReverse);

    // createGraph and getGraphsCount are methods of the widget, so the graphs are handled through
    // it and have no Lua class of their own here.
    g_lua.declareClass<UIGraph, UIWidget>();
    g_lua.exposeClassFunction<UIGraph>("create", [] { return std::make_shared<UIGraph>(); });
    g_lua.exposeClassMethod<UIGraph>("clear", &UIGraph::clear);
    g_lua.exposeClassMethod<UIGraph>("createGraph", &UIGraph::createGraph);
    g_lua.exposeClassMethod<UIGraph>("getGraphsCount", &UIGraph::getGraphsCount);
    // Arguments reach the member in the order of its C++ parameters, so changing that list changes
    // what scripts must pass, without any edit to this line.
    g_lua.exposeClassMethod<UIGraph>("addValue", &UIGraph::addValue);
    // From here to the end there are setters without matching getters, so a script that needs one
    // of these values later has to remember it itself.
    g_lua.exposeClassMethod<UIGraph>("setCapacity", &UIGraph::setCapacity);
    g_lua.exposeClassMethod<UIGraph>("setTitle", &UIGraph::setTitle);
    g_lua.exposeClassMethod<UIGraph>("setShowLabels", &UIGraph::setShowLabels);
    g_lua.exposeClassMethod<UIGraph>("setShowInfo", &UIGraph::setShowInfo);
    g_lua.exposeClassMethod<UIGraph>("setLineWidth", &UIGraph::setLineWidth);
    g_lua.exposeClassMethod<UIGraph>("setLineColor", &UIGraph::setLineColor);
    g_lua.exposeClassMethod<UIGraph>("setInfoText", &UIGraph::setInfoText);
    g_lua.exposeClassMethod<UIGraph>("setInfoLineColor", &UIGraph::setInfoLineColor);
    g_lua.exposeClassMethod<UIGraph>("setTextBackground", &UIGraph::setTextBackground);
    g_lua.exposeClassMethod<UIGraph>("setGraphVisible", &UIGraph::setGraphVisible);
}

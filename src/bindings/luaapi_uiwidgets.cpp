/*
 * Makes the QR code and particle widgets available to Lua, each declared as a class derived from
 * UIWidget before its own members are added.
 */
#include <memory>

#include "bindings/luaapi.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uiparticles.h"
#include "framework/ui/uiqrcode.h"

void luaapi::registerUIQrCode()
{
    g_lua.declareClass<UIQrCode, UIWidget>();
    // The new widget is returned as a shared_ptr and no other owner is set up here, so a script
    // that drops the result gives up the reference it was handed.
    g_lua.exposeClassFunction<UIQrCode>("create", [] { return std::make_shared<UIQrCode>(); });
    g_lua.exposeClassMethod<UIQrCode>("getCode", &UIQrCode::getCode);
    g_lua.exposeClassMethod<UIQrCode>("getCodeBorder", &UIQrCode::getCodeBorder);
    g_lua.exposeClassMethod<UIQrCode>("setCode", &UIQrCode::setCode);
    g_lua.exposeClassMethod<UIQrCode>("setCodeBorder", &UIQrCode::setCodeBorder);
}

void luaapi::registerUIParticles()
{
    g_lua.declareClass<UIParticles, UIWidget>();
    g_lua.exposeClassFunction<UIParticles>("create", [] { return std::make_shared<UIParticles>(); });
    g_lua.exposeClassMethod<UIParticles>("addEffect", &UIParticles::addEffect);
    g_lua.exposeClassMethod<UIParticles>("setEffect", &UIParticles::setEffect);
    g_lua.exposeClassMethod<UIParticles>("clearEffects", &UIParticles::clearEffects);
}

/*
 * Fills the Lua state with the tables and classes through which scripts reach the window, mouse,
 * textures, fonts, particles and shaders. Registration only stores callables; they run later, when
 * a script calls them, and act on the global object whose address was given here. Most are bound
 * straight to a member and run on the calling thread. A few are lambdas that go through
 * onMainThread, because they would otherwise touch the window or OpenGL from whichever thread runs
 * the script. Such a posted call returns nothing to Lua, and off the main thread its effect may
 * come after the call has returned.
 */
#include "bindings/luaapi.h"

#include <functional>
#include <string>

#include "framework/services/eventdispatcher.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/paintershaderprogram.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/texturemanager.h"
#include "framework/graphics/particles/particleeffecttype.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/graphics/window/mouse.h"
#include "framework/graphics/window/win32window.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luaobject.h"
#include "framework/resources/resourcemanager.h"

namespace {

// OpenGL objects and the window belong to the main thread; run at once when called there.
void onMainThread(std::function<void()> work) { g_mainDispatcher.addEventEx(Event::DEFAULT_NAME, std::move(work)); }

} // namespace

// Each global table is declared before methods are added to it, and each class before its
// functions; keep that order when adding entries. The UI parts have registration functions of
// their own, which this one calls at fixed points between its own blocks.
void luaapi::registerGraphics()
{
    // The window's operations that change the native window post themselves to the main thread;
    // the getters read state the window mirrors for other threads. Those that would touch the
    // window on the calling thread are posted here.
    PlatformWindow* window = &g_window;
    g_lua.declareSingleton("g_window");
    // The member pointer is passed without a cast, so it must name exactly one function. Adding an
    // overload of move to PlatformWindow would make the expression ambiguous and stop this line
    // from compiling; the same holds for the other direct bindings. Default arguments are not part
    // of a member pointer either, so the binder cannot see them.
    g_lua.exposeSingletonMethod("g_window", "move", &PlatformWindow::move, window);
    g_lua.exposeSingletonMethod("g_window", "resize", &PlatformWindow::resize, window);
    g_lua.exposeSingletonMethod("g_window", "show", &PlatformWindow::show, window);
    g_lua.exposeSingletonMethod("g_window", "hide", &PlatformWindow::hide, window);
    // Both lambdas capture the pointer by value. The local variable is gone once registration
    // returns, while the g_window it points to is a global. A script on another thread cannot
    // assume that the poll has taken place when this call returns.
    g_lua.exposeSingletonMethod("g_window", "poll", [window] { onMainThread([window] { window->poll(); }); });
    g_lua.exposeSingletonMethod("g_window", "maximize", &PlatformWindow::maximize, window);
    g_lua.exposeSingletonMethod("g_window", "restoreMouseCursor", &PlatformWindow::restoreMouseCursor, window);
    g_lua.exposeSingletonMethod("g_window", "setSystemCursor", &PlatformWindow::setSystemCursor, window);
    // Binding showMouse and hideMouse by member pointer, like their neighbours, would run them on
    // the calling thread.
    g_lua.exposeSingletonMethod("g_window", "showMouse", [window] { onMainThread([window] { window->showMouse(); }); });
    g_lua.exposeSingletonMethod("g_window", "hideMouse", [window] { onMainThread([window] { window->hideMouse(); }); });
    // The lambda fixes the argument type to std::string, so the binder has a concrete type to
    // convert the Lua value into, whatever parameter type setTitle declares. The reference is good
    // only for the length of the call, so work that is deferred needs its own copy of the text.
    g_lua.exposeSingletonMethod("g_window", "setTitle", [window](const std::string& title) { window->setTitle(title); });
    g_lua.exposeSingletonMethod("g_window", "setMouseCursor", &PlatformWindow::setMouseCursor, window);
    g_lua.exposeSingletonMethod("g_window", "setMinimumSize", &PlatformWindow::setMinimumSize, window);
    g_lua.exposeSingletonMethod("g_window", "setFullscreen", &PlatformWindow::setFullscreen, window);
    g_lua.exposeSingletonMethod("g_window", "setVerticalSync", &PlatformWindow::setVerticalSync, window);
    g_lua.exposeSingletonMethod("g_window", "setIcon", &PlatformWindow::setIcon, window);
    // Takes a std::string for the same reason as setTitle.
    g_lua.exposeSingletonMethod("g_window", "setClipboardText", [window](const std::string& text) { window->setClipboardText(text); });
    // A getter has to answer at once, so it cannot be sent through onMainThread, whose work
    // returns void. A new getter added to this group must therefore read state that other threads
    // may read.
    g_lua.exposeSingletonMethod("g_window", "getDisplaySize", &PlatformWindow::getDisplaySize, window);
    g_lua.exposeSingletonMethod("g_window", "getClipboardText", &PlatformWindow::getClipboardText, window);
    g_lua.exposeSingletonMethod("g_window", "getPlatformType", &PlatformWindow::getPlatformType, window);
    g_lua.exposeSingletonMethod("g_window", "getDisplayWidth", &PlatformWindow::getDisplayWidth, window);
    g_lua.exposeSingletonMethod("g_window", "getDisplayHeight", &PlatformWindow::getDisplayHeight, window);
    g_lua.exposeSingletonMethod("g_window", "getUnmaximizedSize", &PlatformWindow::getUnmaximizedSize, window);
    g_lua.exposeSingletonMethod("g_window", "getSize", &PlatformWindow::getSize, window);
    g_lua.exposeSingletonMethod("g_window", "getWidth", &PlatformWindow::getWidth, window);
    g_lua.exposeSingletonMethod("g_window", "getHeight", &PlatformWindow::getHeight, window);
    g_lua.exposeSingletonMethod("g_window", "getUnmaximizedPos", &PlatformWindow::getUnmaximizedPos, window);
    g_lua.exposeSingletonMethod("g_window", "getPosition", &PlatformWindow::getPosition, window);
    g_lua.exposeSingletonMethod("g_window", "getX", &PlatformWindow::getX, window);
    g_lua.exposeSingletonMethod("g_window", "getY", &PlatformWindow::getY, window);
    g_lua.exposeSingletonMethod("g_window", "getMousePosition", &PlatformWindow::getMousePosition, window);
    g_lua.exposeSingletonMethod("g_window", "getKeyboardModifiers", &PlatformWindow::getKeyboardModifiers, window);
    g_lua.exposeSingletonMethod("g_window", "isKeyPressed", &PlatformWindow::isKeyPressed, window);
    g_lua.exposeSingletonMethod("g_window", "isMouseButtonPressed", &PlatformWindow::isMouseButtonPressed, window);
    g_lua.exposeSingletonMethod("g_window", "isVisible", &PlatformWindow::isVisible, window);
    g_lua.exposeSingletonMethod("g_window", "isFullscreen", &PlatformWindow::isFullscreen, window);
    g_lua.exposeSingletonMethod("g_window", "isMaximized", &PlatformWindow::isMaximized, window);
    g_lua.exposeSingletonMethod("g_window", "hasFocus", &PlatformWindow::hasFocus, window);
    g_lua.exposeSingletonMethod("g_window", "getDisplayDensity", &PlatformWindow::getDisplayDensity, window);
    g_lua.exposeSingletonMethod("g_window", "setKeyDelay", &PlatformWindow::setKeyDelay, window);

    // Cursor images are loaded on the calling thread; showing one is posted by the window.
    g_lua.declareSingleton("g_mouse");
    g_lua.exposeSingletonMethod("g_mouse", "loadCursors", &Mouse::loadCursors, &g_mouse);
    g_lua.exposeSingletonMethod("g_mouse", "addCursor", &Mouse::addCursor, &g_mouse);
    g_lua.exposeSingletonMethod("g_mouse", "pushCursor", &Mouse::pushCursor, &g_mouse);
    g_lua.exposeSingletonMethod("g_mouse", "popCursor", &Mouse::popCursor, &g_mouse);
    g_lua.exposeSingletonMethod("g_mouse", "isCursorChanged", &Mouse::isCursorChanged, &g_mouse);
    g_lua.exposeSingletonMethod("g_mouse", "setUseNativeCursor", &Mouse::setUseNativeCursor, &g_mouse);
    g_lua.exposeSingletonMethod("g_mouse", "isUsingNativeCursor", &Mouse::isUsingNativeCursor, &g_mouse);
    g_lua.exposeSingletonMethod("g_mouse", "isPressed", &Mouse::isPressed, &g_mouse);
    g_lua.exposeSingletonMethod("g_mouse", "getCursorId", &Mouse::getCursorId, &g_mouse);

    g_lua.declareSingleton("g_graphics");
    // Scripts know this as getViewportSize, while the C++ member is getViewport; look for both
    // names before changing either.
    g_lua.exposeSingletonMethod("g_graphics", "getViewportSize", &Graphics::getViewport, &g_graphics);
    g_lua.exposeSingletonMethod("g_graphics", "getVendor", &Graphics::getVendor, &g_graphics);
    g_lua.exposeSingletonMethod("g_graphics", "getRenderer", &Graphics::getRenderer, &g_graphics);
    g_lua.exposeSingletonMethod("g_graphics", "getVersion", &Graphics::getVersion, &g_graphics);

    g_lua.declareSingleton("g_atlas");
    // g_atlas has no object of its own behind it: the call is answered by g_drawPool.
    g_lua.exposeSingletonMethod("g_atlas", "getStats", &DrawPoolManager::getStats, &g_drawPool);

    g_lua.declareSingleton("g_textures");
    g_lua.exposeSingletonMethod("g_textures", "preload", &TextureManager::preload, &g_textures);
    g_lua.exposeSingletonMethod("g_textures", "clearCache", &TextureManager::clearCache, &g_textures);
    g_lua.exposeSingletonMethod("g_textures", "liveReload", &TextureManager::liveReload, &g_textures);

    // Both are already covered by a call to registerGraphics, so calling them from elsewhere as
    // well would repeat their registration.
    luaapi::registerUIManager();
    luaapi::registerHtmlManager();

    g_lua.declareSingleton("g_fonts");
    g_lua.exposeSingletonMethod("g_fonts", "clearFonts", &FontManager::clearFonts, &g_fonts);
    g_lua.exposeSingletonMethod("g_fonts", "importFont", &FontManager::importFont, &g_fonts);
    g_lua.exposeSingletonMethod("g_fonts", "importFontWithSize", &FontManager::importFontWithSize, &g_fonts);
    g_lua.exposeSingletonMethod("g_fonts", "fontExists", &FontManager::fontExists, &g_fonts);

    g_lua.declareSingleton("g_particles");
    g_lua.exposeSingletonMethod("g_particles", "importParticle", &ParticleManager::importParticle, &g_particles);
    g_lua.exposeSingletonMethod("g_particles", "getEffectsTypes", &ParticleManager::getEffectsTypes, &g_particles);
    g_lua.exposeSingletonMethod("g_particles", "terminate", &ParticleManager::terminate, &g_particles);

    g_lua.declareSingleton("g_shaders");
    // The create calls go to ShaderManager directly, with no posting added here. A script that
    // creates a shader and needs the program itself has to look it up later, not in the next
    // statement.
    g_lua.exposeSingletonMethod("g_shaders", "createShader", &ShaderManager::createShader, &g_shaders);
    g_lua.exposeSingletonMethod("g_shaders", "createFragmentShader", &ShaderManager::createFragmentShader, &g_shaders);
    g_lua.exposeSingletonMethod("g_shaders", "createFragmentShaderFromCode", &ShaderManager::createFragmentShaderFromCode, &g_shaders);
    g_lua.exposeSingletonMethod("g_shaders", "setupMapShader", &ShaderManager::setupMapShader, &g_shaders);
    g_lua.exposeSingletonMethod("g_shaders", "setupTextShader", &ShaderManager::setupTextShader, &g_shaders);
    g_lua.exposeSingletonMethod("g_shaders", "setupItemShader", &ShaderManager::setupItemShader, &g_shaders);
    g_lua.exposeSingletonMethod("g_shaders", "setupOutfitShader", &ShaderManager::setupOutfitShader, &g_shaders);
    g_lua.exposeSingletonMethod("g_shaders", "setupMountShader", &ShaderManager::setupMountShader, &g_shaders);
    g_lua.exposeSingletonMethod("g_shaders", "addMultiTexture", &ShaderManager::addMultiTexture, &g_shaders);
    g_lua.exposeSingletonMethod("g_shaders", "setScreenShader", &ShaderManager::setScreenShader, &g_shaders);
    // Programs are registered on the main thread, so a lookup right after a create finds nothing.
    g_lua.exposeSingletonMethod("g_shaders", "getShader", [](const std::string& name) { return g_shaders.getShader(name); });
    // Posted like the window calls above. It needs no capture because g_shaders is a global. Until
    // the event has run, a script on another thread can still find the old programs through
    // getShader.
    g_lua.exposeSingletonMethod("g_shaders", "clear", [] { onMainThread([] { g_shaders.clear(); }); });

    luaapi::registerUIClasses();

    // Declared with no functions, so a script holding a ShaderProgram gets only what LuaObject
    // offers.
    g_lua.declareClass<ShaderProgram, LuaObject>();
    // Scripts see no ShaderProgram functions through it: its Lua base is LuaObject.
    g_lua.declareClass<PainterShaderProgram, LuaObject>();
    // Registered as a class function with the program as its explicit first parameter, so the
    // colon form program:addMultiTexture(file) passes the object as self. The posted work captures
    // the program pointer and the resolved path by value, so neither depends on the script's
    // arguments still being there when it runs. Captures must stay copyable, since std::function
    // requires it.
    g_lua.exposeClassFunction<PainterShaderProgram>("addMultiTexture", [](const PainterShaderProgramPtr& program, const std::string& file) {
        // The check has to come before posting, because the posted lambda uses the pointer without
        // testing it again.
        if (!program) {
            // A nil program ends in a warning and a plain return: the path is not resolved and
            // nothing is queued.
            luabinder::detail::warnNilObject();
            return;
        }
        // The texture is made on the main thread; the path is resolved here, where the calling script is known.
        onMainThread([program, file = g_resources.resolvePath(file)] { program->addMultiTexture(file); });
    });

    g_lua.declareClass<ParticleEffectType, LuaObject>();
    // Every call makes a separate object, shared through the returned pointer. Nothing here hands
    // it to g_particles.
    g_lua.exposeClassFunction<ParticleEffectType>("create", [] { return std::make_shared<ParticleEffectType>(); });
    g_lua.exposeClassMethod<ParticleEffectType>("getName", &ParticleEffectType::getName);
    g_lua.exposeClassMethod<ParticleEffectType>("getDescription", &ParticleEffectType::getDescription);
    // Comes last, so the UI classes and ParticleEffectType have been registered by the time it
    // runs.
    luaapi::registerUIParticles();
}

/*
 * Compares the Lua API that the framework registers with a written list of tables, classes and
 * function names, then calls into it. Each Area supplies one group of names and, for many groups,
 * a probe chunk; two parameterised tests run over all areas, one checking that the names exist and
 * one that a call gives the expected text. Further tests on the same fixture cover the global
 * functions for geometry, colour, addresses and regular expressions. Each test starts from a fresh
 * Lua state, but the native services behind it are shared by the whole process.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include "bindings/luaapi.h"
#include "framework/core/logger.h"
#include "framework/services/modulemanager.h"
#include "framework/lua/luainterface.h"
#include "support/luarun.h"
#include "support/luashow.h"

namespace {

using ::testing::StartsWith;

// The scripting API as the real registration builds it. The name lists are the API that scripts
// rely on: a name missing from the registration, or misspelt there, fails its area.
struct Area
{
    // Decides where the names are looked up and what else is checked. Globals are sought in _G
    // itself, Table and Class in the global table called name; only Class adds the check of the
    // class name, base name and metatable.
    enum Kind
    {
        Globals,
        Table,
        Class
    };
    // areas() fills these fields by position. Several neighbours are strings, so swapping name
    // with luaBase, or probe with expected, would still compile and only show up as failing tests.
    Kind kind;
    // Serves both as the Lua global to look up and as the label of the test. The globals entry has
    // no table of its own, so its name is a mere label and is replaced where a lookup or a test
    // name needs it.
    std::string name;
    // Compared with the class table's __baseName, so it must be the base that Lua sees, which can
    // differ from the C++ base.
    std::string luaBase; // classes only
    // The check runs one way: a listed name that is absent fails, but a registered name that is
    // not listed goes unnoticed. A newly bound function therefore has to be added here by hand to
    // be covered. Inherited functions belong in the base's entry only, because the lookup ignores
    // inheritance; ScheduledEvent, for instance, does not list cancel although its probe calls it.
    std::vector<std::string> functions;
    // A Lua chunk whose result shows that the names reach the right native code.
    std::string probe;
    // The exact text of the probe's result, used only when the probe is not empty. Several values
    // passed to show appear separated by one space, and table keys appear in alphabetical order.
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. It keeps failure
// messages down to the area's name; the default printing of such a struct would be a dump of its
// bytes.
void PrintTo(const Area& area, std::ostream* out) { *out << area.name; }

// Function-local static, so the list is built on the first call and does not depend on the
// initialisation order of other static objects; the test instantiation below asks for it outside
// any running test. To cover another table or class, add an entry here: both parameterised tests
// then pick it up by themselves. An empty probe skips the call test for that entry.
const std::vector<Area>& areas()
{
    // Some probes pin how values are narrowed or counted. UIWidget's repeat delay of 70000 reads
    // back as 70000 - 65536 = 4464, since it is kept in 16 bits. OutputMessage reports 6 bytes:
    // two for the u16, two for the string's length and two for 'ab'. InputMessage holds three
    // bytes, so after a u16 one is unread. In the g_dispatcher probe a one-shot event has a cycle
    // limit of 1 and the endless kind 0, and select('#', ...) proves that deferEvent returns no
    // value at all, not even nil.
    static const std::vector<Area> list = {
        { Area::Globals, "(globals)", "",
            { "invalidateEventCache", "torect", "topoint", "tocolor", "tosize", "recttostring", "pointtostring", "colortostring",
                "sizetostring", "iptostring", "stringtoip", "listSubnetAddresses", "ucwords", "regexMatch" },
            "return show(torect('1 2 3 4'), recttostring(torect('1 2 3 4')), iptostring(stringtoip('10.0.0.7')))",
            "{height=4,width=3,x=1,y=2} 1 2 3 4 10.0.0.7" },
        { Area::Table, "g_platform", "",
            { "spawnProcess", "getProcessId", "isProcessRunning", "copyFile", "fileExists", "removeFile", "killProcess",
                "getTempPath", "openUrl", "getCPUName", "getTotalSystemMemory", "getMemoryUsage", "getOSName",
                "getFileModificationTime", "getDevice", "getDeviceShortName", "getOsShortName", "isDesktop", "isMobile",
                "isBrowser", "isConsole", "openDir" },
            "return show(g_platform.getOsShortName(0), g_platform.isDesktop(), g_platform.isBrowser(), g_platform.getDeviceShortName(3))",
            "linux true false " },
        { Area::Table, "g_app", "",
            { "setName", "setCompactName", "setOrganizationName", "isRunning", "isStopping", "getName", "getCompactName",
                "getVersion", "getBuildCompiler", "getBuildDate", "getBuildRevision", "getBuildCommit", "getBuildType",
                "getBuildArch", "getOs", "getStartupOptions", "exit", "restart", "isOnInputEvent", "optimize",
                "forceEffectOptimization", "setDrawEffectOnTop", "getFps", "getGraphicsFps", "getProcessingFps", "getMaxFps",
                "setMaxFps", "getTargetFps", "setTargetFps", "resetTargetFps", "isDrawingTexts", "setDrawTexts",
                "setLoadingAsyncTexture", "isEncrypted", "isScaled", "setHUDScale", "setCreatureInformationScale",
                "setAnimatedTextScale", "setStaticTextScale", "doScreenshot", "doMapScreenshot" },
            "g_app.setName('probe app'); g_app.setMaxFps(300); g_app.setTargetFps(75); local t = g_app.getTargetFps()\n"
            "g_app.resetTargetFps(); local r = show(g_app.getName(), g_app.getMaxFps(), t, g_app.getTargetFps())\n"
            "g_app.setMaxFps(0); return r",
            "probe app 300 75 0" },
        { Area::Table, "g_crypt", "",
            { "genUUID", "setMachineUUID", "getMachineUUID", "encrypt", "decrypt", "rsaSetPublicKey", "rsaSetPrivateKey",
                "rsaGetSize", "crc32", "sha256" },
            "return show(g_crypt.crc32('abc', true), g_crypt.sha256('abc'))",
            "352441C2 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { Area::Table, "g_clock", "",
            { "micros", "millis", "seconds", "realMillis", "realMicros" },
            // The cached values come from one clock update.
            "local ms, us = g_clock.millis(), g_clock.micros(); return show(us >= ms * 1000 and us < (ms + 1) * 1000)",
            "true" },
        { Area::Table, "g_configs", "",
            { "getSettings", "get", "loadSettings", "load", "unload", "create", "saveSettings" },
            "return show(g_configs.load(''), g_configs.get('/none.ztml'), g_configs.unload('/none.ztml'))",
            "nil nil false" },
        { Area::Table, "g_logger", "",
            { "log", "fireOldMessages", "setLogFile", "setOnLog", "debug", "info", "warning", "error", "fatal", "setLevel",
                "getLevel" },
            "g_logger.setLevel(4); local level = g_logger.getLevel(); g_logger.setLevel(1); return show(level, g_logger.getLevel())",
            "4 1" },
        { Area::Table, "g_modules", "",
            { "discoverModules", "autoLoadModules", "discoverModule", "ensureModuleLoaded", "unloadModules", "reloadModules",
                "getModule", "getModules", "getCurrentModule", "enableAutoReload", "isAutoReloadEnabled" },
            "local m = g_modules.discoverModule('/probe/probe.ztmod')\n"
            "return show(g_modules.getModule('probe') == m, #g_modules.getModules(), g_modules.getCurrentModule())",
            "true 1 nil" },
        { Area::Table, "g_dispatcher", "",
            { "addEvent", "addEventEx", "scheduleEvent", "scheduleEventEx", "cycleEvent", "cycleEventEx", "deferEvent",
                "deferEventEx" },
            "local once, cycle = g_dispatcher.scheduleEvent(nil, 40), g_dispatcher.cycleEventEx('probe', nil, 25)\n"
            "local r = show(once:delay(), once:maxCycles(), cycle:delay(), cycle:maxCycles(), select('#', g_dispatcher.deferEvent(nil)))\n"
            "once:cancel(); cycle:cancel(); return r",
            "40 1 25 0 0" },
        { Area::Table, "g_resources", "",
            { "addSearchPath", "setupUserWriteDir", "setWriteDir", "searchAndAddPackages", "removeSearchPath", "fileExists",
                "fileExistsInWorkDir", "directoryExists", "getRealDir", "getWorkDir", "getUserDir", "getWriteDir",
                "getSearchPaths", "getRealPath", "listDirectoryFiles", "getDirectoryFiles", "readFileContents",
                "readFileContentsFromWorkDir", "writeFileContents", "guessFilePath", "isFileType", "getFileName",
                "getFileTime", "makeDir", "deleteFile", "resolvePath", "fileChecksum", "fileSha256", "fileSha256InWorkDir",
                "writeDownloadedFile", "writeDownloadedFileToWorkDir", "extractDownloadedArchive",
                "extractDownloadedArchiveToWorkDir", "extractDownloadedZip", "writeFileContentsToWorkDir", "filesChecksums",
                "selfChecksum", "updateFiles", "updateExecutable", "createArchive", "decompressArchive" },
            "return show(g_resources.fileExists('/known.txt'), g_resources.readFileContentsFromWorkDir('known.txt'),\n"
            "            g_resources.fileChecksum('/known.txt'), g_resources.fileSha256InWorkDir('known.txt'),\n"
            "            g_resources.filesChecksums({ '/known.txt' }), g_resources.createArchive({ a = 'b' }),\n"
            "            g_resources.decompressArchive('data'))",
            "true abc 352441c2 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad {/known.txt=352441c2}  {}" },
        { Area::Table, "g_stats", "",
            { "types", "get", "clear", "clearAll", "pause", "resume", "getSlow", "clearSlow", "getSleepTime", "resetSleepTime",
                "getWidgetsInfo" },
            "g_stats.resetSleepTime(); return show(g_stats.types(), g_stats.getSleepTime())",
            "7 0" },
        { Area::Class, "Config", "LuaObject",
            { "save", "setValue", "setList", "getValue", "getList", "exists", "remove", "setNode", "getNode", "getNodeSize",
                "getOrCreateNode", "mergeNode", "getFileName", "clear" },
            "", "" },
        { Area::Class, "Module", "LuaObject",
            { "load", "unload", "reload", "canReload", "canUnload", "isLoaded", "isReloadble", "isSandboxed", "getDescription",
                "getName", "getAuthor", "getWebsite", "getVersion", "getSandbox", "isAutoLoad", "getAutoLoadPriority" },
            "local m = g_modules.discoverModule('/probe/probe.ztmod')\n"
            "return show(m:getName(), m:getAuthor(), m:getWebsite(), m:getVersion(), m:isReloadble(), m:canReload(),\n"
            "            m:canUnload(), m:isSandboxed(), m:isAutoLoad(), m:getAutoLoadPriority(), m.isReloadable,\n"
            "            m:getSandbox().g_modules == g_modules)",
            "probe the test example.org 1.2 false false false true true 30 nil true" },
        { Area::Class, "Event", "LuaObject",
            { "cancel", "execute", "isCanceled", "isExecuted" },
            "local e = g_dispatcher.addEvent(nil); e:cancel(); return show(e:isCanceled(), e:isExecuted())",
            "true false" },
        { Area::Class, "ScheduledEvent", "Event",
            { "nextCycle", "ticks", "remainingTicks", "delay", "cyclesExecuted", "maxCycles" },
            // Nothing updates the frame clock in between, so the whole delay remains.
            "local e = g_dispatcher.scheduleEvent(nil, 300); local r = show(e:remainingTicks(), e:cyclesExecuted())\n"
            "e:cancel(); return r",
            "300 0" },
        { Area::Table, "g_window", "",
            { "move", "resize", "show", "hide", "poll", "maximize", "restoreMouseCursor", "setSystemCursor", "showMouse",
                "hideMouse", "setTitle", "setMouseCursor", "setMinimumSize", "setFullscreen", "setVerticalSync", "setIcon",
                "setClipboardText", "getDisplaySize", "getClipboardText", "getPlatformType", "getDisplayWidth",
                "getDisplayHeight", "getUnmaximizedSize", "getSize", "getWidth", "getHeight", "getUnmaximizedPos",
                "getPosition", "getX", "getY", "getMousePosition", "getKeyboardModifiers", "isKeyPressed",
                "isMouseButtonPressed", "isVisible", "isFullscreen", "isMaximized", "hasFocus", "getDisplayDensity",
                "setKeyDelay" },
            // The state of a window that was never opened.
            "return show(g_window.getPlatformType(), g_window.getSize(), g_window.getUnmaximizedSize(), g_window.getX(),\n"
            "            g_window.isKeyPressed(1), g_window.isMouseButtonPressed(0), g_window.getDisplayDensity())",
            "X11-GLX {height=480,width=600} {height=-1,width=-1} 0 false false 1" },
        { Area::Table, "g_mouse", "",
            { "loadCursors", "addCursor", "pushCursor", "popCursor", "isCursorChanged", "setUseNativeCursor",
                "isUsingNativeCursor", "isPressed", "getCursorId" },
            "g_mouse.setUseNativeCursor(true); local native = g_mouse.isUsingNativeCursor(); g_mouse.setUseNativeCursor(false)\n"
            "return show(native, g_mouse.isUsingNativeCursor(), g_mouse.getCursorId('none'), g_mouse.pushCursor('none'),\n"
            "            g_mouse.isCursorChanged())",
            "true false -1 false false" },
        { Area::Table, "g_graphics", "", { "getViewportSize", "getVendor", "getRenderer", "getVersion" }, "", "" },
        { Area::Table, "g_atlas", "", { "getStats" }, "return g_atlas.getStats()", "map=disabled | fg=disabled" },
        { Area::Table, "g_textures", "", { "preload", "clearCache", "liveReload" }, "", "" },
        { Area::Table, "g_ui", "",
            { "clearStyles", "importStyle", "getStyle", "getStyleName", "getStyleClass", "loadUI", "loadUIFromString", "displayUI",
                "createWidget", "createWidgetFromZTML", "getRootWidget", "getDraggingWidget", "getPressedWidget",
                "setDebugBoxesDrawing", "isDrawingDebugBoxes", "isMouseGrabbed", "isKeyboardGrabbed" },
            "g_ui.setDebugBoxesDrawing(true); local on = g_ui.isDrawingDebugBoxes(); g_ui.setDebugBoxesDrawing(false)\n"
            "return show(on, g_ui.isDrawingDebugBoxes(), g_ui.getPressedWidget())",
            "true false nil" },
        { Area::Table, "g_html", "", { "load", "destroy", "addGlobalStyle", "getRootWidget", "createWidgetFromHTML" },
            "g_html.destroy(7); return show(g_html.getRootWidget(0), g_html.createWidgetFromHTML('<div></div>', nil, 7))",
            "nil nil" },
        { Area::Table, "g_fonts", "", { "clearFonts", "importFont", "importFontWithSize", "fontExists" },
            "return show(g_fonts.fontExists('probe'))", "false" },
        { Area::Table, "g_particles", "", { "importParticle", "getEffectsTypes", "terminate" },
            "return show(g_particles.getEffectsTypes())", "{}" },
        { Area::Table, "g_shaders", "",
            { "createShader", "createFragmentShader", "createFragmentShaderFromCode", "setupMapShader", "setupTextShader",
                "setupItemShader", "setupOutfitShader", "setupMountShader", "addMultiTexture", "setScreenShader", "getShader",
                "clear" },
            "return show(g_shaders.getShader('none'))", "nil" },
        // The HTML helpers (append, prepend, insert, html, remove, querySelector, querySelectorAll) come with the HTML layer.
        { Area::Class, "UIWidget", "LuaObject",
            { "addChild", "insertChild", "removeChild", "removeChildByIndex", "focusChild", "focusNextChild", "focusPreviousChild",
                "lowerChild", "raiseChild", "moveChildToIndex", "reorderChildren", "lockChild", "unlockChild", "mergeStyle",
                "applyStyle", "addAnchor", "removeAnchor", "fill", "centerIn", "breakAnchors", "updateParentLayout", "updateLayout",
                "lock", "unlock", "focus", "lower", "raise", "grabMouse", "ungrabMouse", "grabKeyboard", "ungrabKeyboard",
                "bindRectToParent", "destroy", "destroyChildren", "removeChildren", "hideChildren", "showChildren", "setId",
                "setWidgetId", "setParent", "setLayout", "setRect", "setStyle", "setStyleFromNode", "setEnabled", "setDisabled",
                "setVisible", "setClickSound", "addSound", "removeSound", "setDisplay", "getDisplay", "setOverflow", "getOverflow",
                "setConditionIf", "setOn", "setChecked", "setFocusable", "setPhantom", "setDraggable", "setFixedSize", "setClipping",
                "setLastFocusReason", "setAutoFocusPolicy", "setAutoRepeatDelay", "setVirtualOffset", "isVisible",
                "isEffectivelyVisible", "isChildLocked", "hasChild", "getChildIndex", "getMarginRect", "getPaddingRect",
                "getChildrenRect", "getAnchoredLayout", "getAnchors", "getAnchorType", "getRootParent", "getChildAfter",
                "getChildBefore", "getChildById", "getChildByPos", "getChildByIndex", "getChildByState", "getChildByStyleName",
                "getNearestChild", "recursiveGetChildById", "recursiveGetChildByPos", "recursiveGetChildByState", "recursiveGetChildren",
                "recursiveGetChildrenByPos", "recursiveGetChildrenByMarginPos", "recursiveGetChildrenByState",
                "recursiveGetChildrenByStyleName", "backwardsGetWidgetById", "resize", "move", "rotate", "hide", "show", "disable",
                "enable", "isActive", "isEnabled", "isDisabled", "isFocused", "isHovered", "isChildHovered", "isPressed", "isFirst",
                "isMiddle", "isLast", "isAlternate", "isChecked", "isOn", "isDragging", "isHidden", "isExplicitlyEnabled",
                "isExplicitlyVisible", "isFocusable", "isPhantom", "isDraggable", "isFixedSize", "isClipping", "isDestroyed",
                "isFirstOnStyle", "isTextWrap", "hasChildren", "containsMarginPoint", "containsPaddingPoint", "containsPoint",
                "intersects", "intersectsMargin", "intersectsPadding", "getId", "getSource", "getParent", "getFocusedChild",
                "getHoveredChild", "getChildren", "getReverseChildren", "getFirstChild", "getLastChild", "getLayout", "getStyle",
                "getChildCount", "getLastFocusReason", "getAutoFocusPolicy", "getAutoRepeatDelay", "getVirtualOffset", "getStyleName",
                "getLastClickPosition", "setX", "setY", "setWidth", "setHeight", "setSize", "setMinWidth", "setMaxWidth", "setMinHeight",
                "setMaxHeight", "setMinSize", "setMaxSize", "setPosition", "setColor", "setBackgroundColor", "setBackgroundOffsetX",
                "setBackgroundOffsetY", "setBackgroundOffset", "setBackgroundWidth", "setBackgroundHeight", "setBackgroundSize",
                "setBackgroundRect", "setIcon", "setIconColor", "setIconOffsetX", "setIconOffsetY", "setIconOffset", "setIconWidth",
                "setIconHeight", "setIconSize", "setIconRect", "setIconClip", "setIconAlign", "setBorderWidth", "setBorderWidthTop",
                "setBorderWidthRight", "setBorderWidthBottom", "setBorderWidthLeft", "setBorderColor", "setBorderColorTop",
                "setBorderColorRight", "setBorderColorBottom", "setBorderColorLeft", "setMargin", "setMarginHorizontal",
                "setMarginVertical", "setMarginTop", "setMarginRight", "setMarginBottom", "setMarginLeft", "setPadding",
                "setPaddingHorizontal", "setPaddingVertical", "setPaddingTop", "setPaddingRight", "setPaddingBottom", "setPaddingLeft",
                "setOpacity", "setRotation", "setTop", "setBottom", "setRight", "setLeft", "setPlacement", "getX", "getY", "getPosition", "getCenter",
                "getWidth", "getHeight", "getSize", "getRect", "getMinWidth", "getMaxWidth", "getMinHeight", "getMaxHeight",
                "getMinSize", "getMaxSize", "getColor", "getBackgroundColor", "getBackgroundOffsetX", "getBackgroundOffsetY",
                "getBackgroundOffset", "getBackgroundWidth", "getBackgroundHeight", "getBackgroundSize", "getBackgroundRect",
                "getIconColor", "getIconOffsetX", "getIconOffsetY", "getIconOffset", "getIconWidth", "getIconHeight", "getIconSize",
                "getIconRect", "getIconClip", "getIconAlign", "getBorderTopColor", "getBorderRightColor", "getBorderBottomColor",
                "getBorderLeftColor", "getBorderTopWidth", "getBorderRightWidth", "getBorderBottomWidth", "getBorderLeftWidth",
                "getImageSource", "getMarginTop", "getMarginRight", "getMarginBottom", "getMarginLeft", "getPaddingTop",
                "getPaddingRight", "getPaddingBottom", "getPaddingLeft", "getOpacity", "getRotation", "setImageSource", "setImageClip",
                "setImageOffsetX", "setImageOffsetY", "setImageOffset", "setImageWidth", "setImageHeight", "setImageSize",
                "setImageRect", "setImageColor", "setImageFixedRatio", "setImageRepeated", "setImageSmooth", "setImageAutoResize",
                "setImageBorderTop", "setImageBorderRight", "setImageBorderBottom", "setImageBorderLeft", "setImageBorder",
                "getImageClip", "getImageOffsetX", "getImageOffsetY", "getImageOffset", "getImageWidth", "getImageHeight",
                "getImageSize", "getImageRect", "getImageColor", "isImageFixedRatio", "isImageSmooth", "isImageAutoResize",
                "getImageBorderTop", "getImageBorderRight", "getImageBorderBottom", "getImageBorderLeft", "getImageTextureWidth",
                "getImageTextureHeight", "resizeToText", "clearText", "setText", "setColoredText", "setTextAlign", "setTextOffset", "setTextWrap",
                "setTextAutoResize", "setTextVerticalAutoResize", "setTextHorizontalAutoResize", "setFont", "setFontScale", "setTTFFont",
                "setStroke", "setShader", "getText", "getDrawText", "getTextAlign", "getTextOffset", "getFont", "getTextSize",
                "hasShader", "disableUpdateTemporarily", "getNextWidget", "getPrevWidget", "hasAnchoredLayout", "isOnHtml", "getHtmlId",
                "setBackgroundDrawOrder", "setImageDrawOrder", "setIconDrawOrder", "setTextDrawOrder", "setBorderDrawOrder",
                "getTextByPos", "setEventListener", "removeEventListener", "hasEventListener", "setTextOverflowLength",
                "setTextOverflowCharacter", "create" },
            "local w = UIWidget.create(); w:setAutoRepeatDelay(70000)\n"
            "return show(getmetatable(w).__name, w:getAutoRepeatDelay(), w:getChildCount(), w:getParent())",
            "UIWidget 4464 0 nil" },
        { Area::Class, "UILayout", "LuaObject",
            { "update", "updateLater", "applyStyle", "addWidget", "removeWidget", "disableUpdates", "enableUpdates", "setParent",
                "getParentWidget", "isUpdateDisabled", "isUpdating", "isUIAnchorLayout", "isUIBoxLayout", "isUIHorizontalLayout",
                "isUIVerticalLayout", "isUIGridLayout" },
            "", "" },
        { Area::Class, "UIAnchorLayout", "UILayout", { "create", "removeAnchors", "centerIn", "fill" },
            "local w = UIWidget.create(); local l = UIAnchorLayout.create(w)\n"
            "return show(getmetatable(l).__name, l:getParentWidget() == w, l:isUIAnchorLayout(), l:isUIVerticalLayout())",
            "UIAnchorLayout true true false" },
        { Area::Class, "ShaderProgram", "LuaObject", {}, "", "" },
        // Its Lua base is LuaObject: scripts do not reach ShaderProgram through it.
        { Area::Class, "PainterShaderProgram", "LuaObject", { "addMultiTexture" }, "", "" },
        { Area::Class, "ParticleEffectType", "LuaObject", { "getName", "getDescription", "create" },
            "local t = ParticleEffectType.create(); return show(t:getName(), t:getDescription(), getmetatable(t).__name)", "  ParticleEffectType" },
        { Area::Class, "Server", "LuaObject", { "close", "isOpen", "acceptNext", "create" }, "", "" },
        { Area::Class, "Connection", "LuaObject", { "getIp" }, "", "" },
        { Area::Class, "Protocol", "LuaObject",
            { "connect", "disconnect", "isConnected", "isConnecting", "getConnection", "setConnection", "send", "recv",
                "setXteaKey", "getXteaKey", "generateXteaKey", "enableXteaEncryption", "enabledSequencedPackets", "enableChecksum",
                "create" },
            "local p = Protocol.create(); p:setXteaKey(1, 2, 3, 4); return show(p:getXteaKey(), p:isConnected())",
            "{1=1,2=2,3=3,4=4} false" },
        { Area::Class, "InputMessage", "LuaObject",
            { "setBuffer", "getBuffer", "skipBytes", "getU8", "getU16", "getU32", "getU64", "getString", "peekU8", "peekU16",
                "peekU32", "peekU64", "decryptRsa", "getReadSize", "getUnreadSize", "getMessageSize", "eof", "create" },
            "local m = InputMessage.create(); m:setBuffer('\\7\\0\\9'); return show(m:getU16(), m:getUnreadSize())", "7 1" },
        { Area::Class, "OutputMessage", "LuaObject",
            { "setBuffer", "getBuffer", "reset", "addU8", "addU16", "addU32", "addU64", "addString", "addBytes",
                "addPaddingBytes", "encryptRsa", "getMessageSize", "setMessageSize", "getWritePos", "setWritePos", "create" },
            "local o = OutputMessage.create(); o:addU16(0x0102); o:addString('ab'); return show(o:getMessageSize())", "6" },
    };
    // Handed out by reference; the static list lives until the program ends, so callers may keep
    // references to its entries.
    return list;
}

// One Lua state with the framework's registration, per test.
class Registration : public ::testing::TestWithParam<Area>
{
protected:
    // Registers the framework's API only; the game's own globals are not part of these lists. The
    // show helper is loaded last and has to be present before a test body runs, because the probes
    // and the case tables below call it.
    void SetUp() override
    {
        g_lua.init();
        registerFrameworkLuaApi();
        run(LUA_SHOW_FUNCTION);
    }

    void TearDown() override
    {
        // Modules go first, while the Lua state that holds their sandbox tables is still alive.
        // Clearing them also gives the next test an empty module list: the g_modules probe expects
        // to count exactly one module, the one it has just discovered.
        g_modules.clear();
        g_lua.terminate();
    }

    // Runs a chunk and returns its one result as text, or the error prefixed with "error: ".
    static std::string run(const std::string& code)
    {
        return runLuaChunk(code);
    }

    // The listed names that the table does not hold as functions of its own.
    static std::vector<std::string> missing(const std::string& table, const std::vector<std::string>& names)
    {
        // Collects the absent names instead of stopping at the first, so one failing run shows
        // everything that has to be corrected in an area.
        std::vector<std::string> absent;
        for (const std::string& name : names) {
            // An empty table name stands for the globals. For the others rawget is used, so a
            // metatable on _G can neither supply the table nor raise an error for an unknown
            // global; an unregistered table simply comes back as nil.
            const std::string where = table.empty() ? "_G" : "rawget(_G, '" + table + "')";
            // For g_clock and micros the chunk becomes: local t = rawget(_G, 'g_clock'); return
            // tostring(type(t) == 'table' and type(rawget(t, 'micros')) == 'function'). The inner
            // rawget bypasses inheritance, so a method that only the base class has counts as
            // missing. The type test comes first and short-circuits, so a missing table yields
            // false for each name and no Lua error. Anything but "true", an error text included,
            // marks the name as absent. Names are pasted in unescaped, so they must not contain
            // quotes.
            if (run("local t = " + where + "; return tostring(type(t) == 'table' and type(rawget(t, '" + name + "')) == 'function')") != "true")
                absent.push_back(name);
        }
        return absent;
    }
};

// Looks names up without calling them, so it also covers functions that would need a window, a
// file or a network peer to run. Whether a name leads to the right native function is left to the
// probes.
TEST_P(Registration, EveryListedNameIsAFunctionOfItsOwnTable)
{
    const Area& area = GetParam();
    // The matcher prints the whole list of missing names on failure. An area without functions,
    // such as ShaderProgram, passes here trivially and depends on the class check below.
    EXPECT_THAT(missing(area.kind == Area::Globals ? "" : area.name, area.functions), ::testing::IsEmpty());
    if (area.kind == Area::Class) {
        // Three facts in one string; for ScheduledEvent it must read "ScheduledEvent Event table".
        // tostring turns an absent base name into "nil", where plain concatenation would raise an
        // error. If the class table itself is missing, the chunk fails and its error text cannot
        // equal the expected string.
        EXPECT_EQ(run("return " + area.name + ".__name .. ' ' .. tostring(" + area.name + ".__baseName) .. ' ' .. type(" + area.name + "_mt)"),
            area.name + " " + area.luaBase + " table");
    }
}

// Probes run against the process-wide services, which the fixture does not reset, so those that
// change a frame limit, the log level, the native cursor or the debug boxes put it back before
// returning, and scheduled events are cancelled. A new probe should do likewise, or it can
// influence tests that run after it. Some expected values, such as linux and X11-GLX, hold for a
// Linux build only.
TEST_P(Registration, ACallReachesTheNativeCode)
{
    const Area& area = GetParam();
    // Reported as skipped and not as passed, so areas without a probe stay visible in the test
    // output.
    if (area.probe.empty())
        GTEST_SKIP() << "exercised by the unit and integration tests of its subsystem";
    // A probe that raises an error returns text starting with "error: ", so it fails this
    // comparison with the Lua message shown. The file probes need a known.txt whose whole content
    // is abc: its checksums must equal those the g_crypt probe computes for the string 'abc', and
    // even a trailing newline would change them.
    EXPECT_EQ(run(area.probe), area.expected);
}

// Runs both TEST_P bodies once per area and names each run after it, as in
// Areas/Registration.ACallReachesTheNativeCode/g_clock, which allows filtering for a single table.
// The names must be unique across the list, since GoogleTest refuses duplicates.
INSTANTIATE_TEST_SUITE_P(Areas, Registration, ::testing::ValuesIn(areas()), [](const auto& info) {
    // Parentheses are not allowed in a parameterised test's name, so "(globals)" becomes
    // "globals"; the other names consist of letters and underscores and can be used directly.
    std::string name = info.param.kind == Area::Globals ? "globals" : info.param.name;
    return name;
});

using GlobalFunctions = Registration;

// Reuses the fixture through an alias, which gives these tests a suite name of their own. They run
// as plain TEST_F without a parameter, so they must not call GetParam().
TEST_F(GlobalFunctions, TextFormsOfGeometryAndColour)
{
    // call is pasted into a Lua chunk and shown is the text that show must return for it.
    struct Case
    {
        const char* call;
        const char* shown;
    };
    // Text that does not parse gives a default and no error: an all-zero rectangle or point, -1 by
    // -1 for a size, opaque white for a colour. For rectangles a leading space is accepted, while
    // a trailing space, a wrong count of numbers or a number as large as 2^32 spoils the whole
    // text. Colour parts round to the nearest step: alpha 0.5 is 127.5 and becomes 128, and
    // hsl(120,100%,25%) has a green of 0.5, again 128. '#102030' is read as the hex pairs 16, 32
    // and 48.
    const Case cases[] = {
        { "torect(' 1 -2 3 4')", "{height=4,width=3,x=1,y=-2}" },
        { "torect('1 2 3 4 ')", "{height=0,width=0,x=0,y=0}" },
        { "torect('1 2 3')", "{height=0,width=0,x=0,y=0}" },
        { "torect('1 2 3 4 5')", "{height=0,width=0,x=0,y=0}" },
        { "torect('1 2 3 4294967296')", "{height=0,width=0,x=0,y=0}" },
        { "torect(nil)", "{height=0,width=0,x=0,y=0}" },
        { "topoint('5 -6')", "{x=5,y=-6}" },
        { "topoint({})", "{x=0,y=0}" },
        { "tosize('wide')", "{height=-1,width=-1}" },
        { "tosize('7 8')", "{height=8,width=7}" },
        { "tocolor('#12345')", "{a=255,b=255,g=255,r=255}" },
        { "tocolor('#102030')", "{a=255,b=48,g=32,r=16}" },
        { "tocolor('rgb(1,2,3)')", "{a=255,b=3,g=2,r=1}" },
        { "tocolor('rgb(1, 2, 3)')", "{a=255,b=3,g=2,r=1}" },
        { "tocolor('rgba(0,0,0,0.5)')", "{a=128,b=0,g=0,r=0}" },
        { "tocolor('hsl(120,100%,25%)')", "{a=255,b=0,g=128,r=0}" },
        { "tocolor('hsla(0, 100%, 50%, 50%)')", "{a=128,b=0,g=0,r=255}" },
        { "recttostring({ x = 1, y = 2, width = 3, height = 4 })", "1 2 3 4" },
        { "pointtostring({ x = -1, y = 2 })", "-1 2" },
        { "sizetostring({ width = 7, height = 8 })", "7 8" },
        { "colortostring(tocolor('white'))", "#ffffffff" },
        { "colortostring(tocolor('#10203040'))", "#10203040" },
    };
    // The call is streamed into the failure message, because the line number is the same for all
    // cases.
    for (const Case& c : cases)
        EXPECT_EQ(run(std::string("return show(") + c.call + ")"), c.shown) << c.call;
    // Unlike the five-digit '#12345', which falls back to white, a colour of the right length with
    // digits that are not hexadecimal raises an error that a script can catch.
    EXPECT_THAT(run("return tocolor('#zz0000')"), ::testing::AllOf(StartsWith("error: C++ call failed: "), ::testing::HasSubstr("Invalid hexadecimal input")));
}

// Unlike the text conversions above, a bad address has no default value. The prefix also differs
// from the "C++ call failed: " seen for a bad colour, so the two kinds of failure can be told
// apart in the message.
TEST_F(GlobalFunctions, StringtoipFailsAsAStandardException)
{
    EXPECT_THAT(run("return stringtoip('no address')"), StartsWith("error: C++ std::exception: Invalid argument"));
}

// The result is a list with one row per match: entry 1 is the whole match and the capture groups
// follow, so a pattern with one group gives rows of two. The last two checks guard the limits:
// 'x*' matches nothing at the start of 'abc' over and over, ending at 10000 rows whose text is
// empty, and 200000 repeats of 'ab' must come back as a single match of 400000 characters.
TEST_F(GlobalFunctions, RegexMatchListsEveryMatchWithItsGroups)
{
    struct Case
    {
        const char* call;
        const char* shown;
    };
    // Backslashes are unescaped twice, first by C++ and then by Lua: the four written here reach
    // the regular expression as the single one in \d+. A group that took no part in the match
    // still fills its place, with empty text, so the later groups keep their index. A malformed
    // pattern such as 'a(b' and a call without a pattern both give an empty list and no error.
    const Case cases[] = {
        { "regexMatch('a12b345', '(\\\\d+)')", "{1={1=12,2=12},2={1=345,2=345}}" },
        // Anchors apply again to the text after each match.
        { "regexMatch('aaab', '^a')", "{1={1=a},2={1=a},3={1=a}}" },
        { "regexMatch('ab', 'a(x)?b')", "{1={1=ab,2=}}" },
        { "regexMatch('a(b', 'a(b')", "{}" },
        { "regexMatch('', 'a')", "{}" },
        { "regexMatch('abc')", "{}" },
    };
    // Each call starts matching from its own text, so the cases are independent and new ones can
    // be added in any order.
    for (const Case& c : cases)
        EXPECT_EQ(run(std::string("return show(") + c.call + ")"), c.shown) << c.call;
    // An empty match leaves the text as it was: the listing stops at its bound.
    EXPECT_EQ(run("local rows = regexMatch('abc', 'x*'); return show(#rows, rows[10000][1])"), "10000 ");
    // A long text does not exhaust the stack.
    EXPECT_EQ(run("return show(#regexMatch(string.rep('ab', 200000), '(a|b)*')[1][1])"), "400000");
}

} // namespace

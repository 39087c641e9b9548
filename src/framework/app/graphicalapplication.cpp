/*
 * Brings up the window, graphics, UI and sound on top of the base services, and takes them down
 * again. Window callbacks are the way in for input, resizing and closing: while the loops run they
 * queue work on g_dispatcher, and before that input and resizing are handled directly. Shut-down
 * has two steps, deinit for scripts, events and modules, then terminate for the services.
 * terminate ends the process itself if the loops have run, and otherwise frees everything piece by
 * piece.
 */
#include "framework/app/graphicalapplication.h"

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/services/configmanager.h"
#include "framework/services/eventdispatcher.h"
#include "framework/services/modulemanager.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/textureatlas.h"
#include "framework/graphics/images/texturemanager.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/graphics/text/ttfloader.h"
#include "framework/graphics/window/mouse.h"
#include "framework/graphics/window/win32window.h"
#include "framework/html/htmlmanager.h"
#include "framework/lua/luainterface.h"
#include "framework/net/connection.h"
#include "framework/net/http.h"
#include "framework/sound/soundmanager.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

GraphicalApplication g_app;

namespace {

// A configured size of 0 means the largest texture the driver allows: with a limit of 8192 it
// gives 8192. A negative size gives no atlas at all, so the callers' pointers may be null.
TextureAtlasPtr makeAtlas(int type, int16_t configured, bool withLinear)
{
    const int size = configured == 0 ? g_graphics.getMaxTextureSize() : configured;
    if (size < 1)
        return nullptr;
    return std::make_shared<TextureAtlas>(type, size, withLinear);
}

}

void GraphicalApplication::init(const std::vector<std::string>& args, ApplicationContext* context)
{
    // Comes first because the rest relies on it: it stores the context read below, loads the
    // configuration and starts the dispatchers and Lua.
    Application::init(args, context);

    // A context of another kind, or none, leaves m_drawEvents null, which is why its users check
    // it.
    if (const auto* graphical = dynamic_cast<GraphicalApplicationContext*>(m_context.get()))
        m_drawEvents = graphical->getDrawEvents();

    g_window.init();
    g_window.hide();
    g_window.setTitleBarColor(Color::black);
    g_modules.setWindowTitleSetter([](const std::string& title) { g_window.setTitle(title); });

    g_window.setResizeHandler([this](const Size& size) {
        // Once the loops run, the size is applied on the logic thread; during start-up there is no
        // loop to empty the queue, so it is applied at once.
        if (m_running)
            g_dispatcher.addEvent([this, size] { resize(size); });
        else
            resize(size);
    });
    g_window.setCloseHandler([this] { requestClose(); });
    // The window hands out its one event by reference: the queued call keeps a copy. While the
    // loops run the widget tree belongs to the logic thread.
    g_window.setInputHandler([this](const InputEvent& event) {
        const auto deliver = [this](const InputEvent& copy) {
            // Raised only while the UI handles the event, so that code called from there can ask
            // isOnInputEvent.
            m_onInputEvent = true;
            g_ui.inputEvent(copy);
            m_onInputEvent = false;
        };
        if (m_running)
            g_dispatcher.addEventEx(Event::DEFAULT_NAME, [deliver, event] { deliver(event); });
        else
            deliver(event);
    });
    g_ui.init();
    g_html.init();

    g_graphics.init();
    g_logger.info("GPU {}", g_graphics.getRenderer());
    g_logger.info("OpenGL {}", g_graphics.getVersion());

    // Deleting null does nothing, so this serves a first start as well as a repeated one.
    delete g_painter;
    g_painter = new Painter(g_window.getSize(), Matrix3());
    g_textures.init();
    TTFLoader::init();

    // A sprite size of 0 leaves the draw pool's own setting alone.
    if (const auto* graphical = dynamic_cast<GraphicalApplicationContext*>(m_context.get());
        graphical && graphical->getSpriteSize() != 0)
        g_drawPool.setSpriteSize(graphical->getSpriteSize());

    PublicConfig& config = g_configs.getPublicConfig();
    // A texture larger than the driver makes fails, and its atlas draws nothing.
    fitAtlasSizes(config, g_graphics.getMaxTextureSize());
    TextureAtlas::setMaxAtlasSize(config.maxAtlasSize);
    // Built only after the sizes were fitted and the general limit was set, and before the draw
    // pool, which receives both.
    m_mapAtlas = makeAtlas(0, config.mapAtlasSize, false);
    m_foregroundAtlas = makeAtlas(1, config.foregroundAtlasSize, true);
    g_drawPool.init(m_mapAtlas, m_foregroundAtlas);

    // The loops are not running yet, so the handler's direct path is taken here by hand for the
    // first size.
    resize(g_window.getSize());
    g_sounds.init();

    m_processingLimiter.restartTiming();
    m_graphicsLimiter.restartTiming();
}

void GraphicalApplication::requestClose()
{
    // Counted before the event is queued. The other way round, a quick logic thread could answer
    // at a count of 0, which stays 0, and the request counted afterwards would remain pending.
    m_closeRequests.posted(std::chrono::steady_clock::now() + CLOSE_ANSWER_WAIT);
    g_dispatcher.addEvent([this] {
        // Answered on every way out of close(), a failing handler included.
        struct Answer
        {
            CloseRequests& requests;
            ~Answer() { requests.answered(); }
        } answer{ m_closeRequests };
        close();
    });
}

bool GraphicalApplication::close()
{
    // A close request counts as input too, so isOnInputEvent is true while the scripts' onClose
    // runs.
    m_onInputEvent = true;
    const bool taken = Application::close();
    m_onInputEvent = false;
    return taken;
}

void GraphicalApplication::deinit()
{
    g_window.hide();
    g_lua.callGlobalField("g_app", "onTerminate");
    // One more tick, so that what the onTerminate handlers queued can still run.
    poll();

    g_clock.update();
    Connection::poll();
    g_dispatcher.poll();
    // Polled again because the events just run may have given the connections new work.
    Connection::poll();
    g_clock.update();

    // The dispatchers shut down before the modules are unloaded, and the Lua garbage collection
    // comes last, when the modules have let go of their objects.
    g_mapDispatcher.shutdown();
    g_dispatcher.shutdown();
    g_mainDispatcher.shutdown();

    g_modules.unloadModules();
    g_modules.clear();
    g_lua.collectGarbage();
}

void GraphicalApplication::terminate()
{
    g_particles.terminate();
    // Documents and queued relayouts go before the widgets they refer to.
    g_html.terminate();
    g_ui.terminate();
    Application::terminate();
    // Cleared before the sound manager ends, so that no widget reaches it through the player
    // afterwards.
    UIWidget::setSoundPlayer(nullptr);
    g_sounds.terminate();
    if (m_loopsRan) {
        // Websockets still get their closing handshake.
        g_http.terminate();
        // Does not return: the steps below run only when the loops never started, for instance
        // after a start-up that stopped early.
        quickExit(getExitCode());
    }
    // Application::terminate has already raised the flag; it is lowered until the graphical part
    // is gone too.
    m_terminated = false;

    g_mouse.clearCursors();
    // The draw pool was given both atlases in init, so it ends before they are released.
    g_drawPool.terminate();
    m_mapAtlas.reset();
    m_foregroundAtlas.reset();
    delete g_painter;
    g_painter = nullptr;
    g_fonts.clearFonts();
    TTFLoader::terminate();
    g_textures.terminate();
    // Textures, fonts and painter are gone by now; the window goes last, after the graphics that
    // draw into it.
    g_graphics.terminate();
    g_window.terminate();
    m_terminated = true;
}

void GraphicalApplication::setLoadingAsyncTexture(bool enable)
{
    // Protobuf assets override a request for false: the flag is stored as true and the sprites are
    // reloaded asynchronously.
    if (m_drawEvents && m_drawEvents->isUsingProtobuf())
        enable = true;
    m_loadingAsyncTexture = enable;
    if (m_drawEvents)
        m_drawEvents->reloadSprites(enable);
}

bool GraphicalApplication::isScaled() const { return g_window.getDisplayDensity() != 1.0f; }

void GraphicalApplication::setHUDScale(float scale)
{
    // The density is changed only when it differs, but the resize below runs in either case, with
    // the current viewport.
    if (g_window.getDisplayDensity() != scale) {
        g_window.setDisplayDensity(scale);
        g_window.onDisplayDensityChange(scale);
    }
    resize(g_graphics.getViewport());
}

void GraphicalApplication::doMapScreenshot(const std::string& file)
{
    if (m_drawEvents)
        m_drawEvents->doMapScreenshot(file);
}

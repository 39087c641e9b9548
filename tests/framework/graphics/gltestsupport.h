#pragma once

// An OpenGL context for the drawing tests: a window of its own on a private Xvfb server,
// drawn by Mesa's software renderer, and helpers that read the pictures back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <dlfcn.h>

#include "framework/core/color.h"
#include "framework/core/logger.h"
#include "framework/core/matrix.h"
#include "framework/core/rect.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/framebuffer.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/graphics/drawing/shaderprogram.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/xvfbsupport.h"
#include "framework/platform/x11/nativewindow.h"

// Mesa's software driver keeps some of its allocations to the end of the process. Weak, so
// that every test file may include this header.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\n";
}

// Closing a display unloads the driver, and a leak in an unloaded library has no name left to
// suppress: the driver stays loaded for the whole program.
inline void* const g_pinnedSoftwareDriver = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

// The leak check runs after the last test, while the driver's and the pools' threads are idle:
// at exit, threads still being torn down can crash its stop-the-world. A found leak fails the
// program there, and the exit-time check is then skipped.
class LeakCheckAfterTests : public ::testing::Environment
{
    void TearDown() override { __lsan_do_leak_check(); }
};
inline ::testing::Environment* const g_leakCheckAfterTests = ::testing::AddGlobalTestEnvironment(new LeakCheckAfterTests);
#endif

class GlTestContext
{
public:
    static constexpr int WIDTH = 256;
    static constexpr int HEIGHT = 192;

    // Null when Xvfb is not installed; made once per test program.
    static GlTestContext* get()
    {
        static std::unique_ptr<GlTestContext> context = [] {
            std::unique_ptr<GlTestContext> made;
            if (!XvfbServer::installed())
                return made;
            made.reset(new GlTestContext);
            made->open();
            return made;
        }();
        return context.get();
    }

    bool isReady() const { return m_ready; }
    const std::string& failure() const { return m_failure; }

    // The context is left to the end of the process: unloading the driver before the leak
    // check would report its remaining allocations without a module to suppress them by.
    ~GlTestContext()
    {
        g_graphics.terminate();
        m_server.stop();
    }

private:
    GlTestContext() = default;

    void open()
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // llvmpipe's linear rasteriser (Mesa 22.3) loses constant-colour rectangles drawn after
        // a read-back of the back buffer; the tests read back between draws, the program does not.
        setenv("LP_PERF", "no_rast_linear", 1);
        if (!m_server.start()) {
            m_failure = "Xvfb did not start";
            return;
        }
        try {
            m_window.openDisplay();
            m_window.choosePixelFormat();
            m_window.createWindow(0, 0, WIDTH, HEIGHT, WIDTH, HEIGHT, "VemrixDrawingTest");
            m_window.createContext();
            if (!m_window.makeCurrent()) {
                m_failure = "the GLX context cannot be made current";
                return;
            }
            m_window.show(false);
        } catch (const x11::NativeError& e) {
            m_failure = e.what();
            return;
        }
        g_graphics.init();
        m_ready = true;
    }

    XvfbServer m_server;
    // Never deleted, see the destructor; a static pointer keeps it reachable for the leak check.
    inline static x11::NativeWindow* s_window = nullptr;
    x11::NativeWindow& m_window{ *(s_window = new x11::NativeWindow) };
    bool m_ready{ false };
    std::string m_failure;
};

struct Rgba
{
    uint8_t r{ 0 }, g{ 0 }, b{ 0 }, a{ 0 };

    static Rgba of(const Color& color)
    {
        return { static_cast<uint8_t>(color.r()), static_cast<uint8_t>(color.g()), static_cast<uint8_t>(color.b()),
            static_cast<uint8_t>(color.a()) };
    }
    bool near(const Rgba& other, int tolerance, bool withAlpha) const
    {
        const auto close = [tolerance](int x, int y) { return std::abs(x - y) <= tolerance; };
        return close(r, other.r) && close(g, other.g) && close(b, other.b) && (!withAlpha || close(a, other.a));
    }
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& c)
{
    return out << '(' << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ',' << int(c.a) << ')';
}

// A picture with rows from top to bottom, as the program's coordinates run.
class Picture
{
public:
    Picture(int width, int height, Rgba fill = {}) :
        m_width(width), m_height(height), m_pixels(size_t(width) * height, fill) { }

    // Reads the bound framebuffer (the back buffer when none) in window coordinates.
    static Picture read(int width, int height)
    {
        glFinish();
        std::vector<uint8_t> bytes(size_t(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        Picture picture(width, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &bytes[(size_t(height - 1 - y) * width + x) * 4];
                picture.at(x, y) = { p[0], p[1], p[2], p[3] };
            }
        }
        return picture;
    }

    Rgba& at(int x, int y) { return m_pixels[size_t(y) * m_width + x]; }
    const Rgba& at(int x, int y) const { return m_pixels[size_t(y) * m_width + x]; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    void fill(const Rect& rect, Rgba color)
    {
        for (int y = std::max(rect.top(), 0); y <= std::min(rect.bottom(), m_height - 1); ++y)
            for (int x = std::max(rect.left(), 0); x <= std::min(rect.right(), m_width - 1); ++x)
                at(x, y) = color;
    }

    // Pixels that differ by more than the tolerance in any compared channel.
    int countDifferences(const Picture& expected, int tolerance, bool withAlpha, std::string* first = nullptr) const
    {
        int count = 0;
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                if (at(x, y).near(expected.at(x, y), tolerance, withAlpha))
                    continue;
                if (count++ == 0 && first) {
                    std::ostringstream text;
                    text << "at (" << x << ", " << y << ") got " << at(x, y) << " expected " << expected.at(x, y);
                    *first = text.str();
                }
            }
        }
        return count;
    }

private:
    int m_width;
    int m_height;
    std::vector<Rgba> m_pixels;
};

#define EXPECT_PICTURE(actual, expected, tolerance, withAlpha)                                          \
    do {                                                                                                \
        std::string firstDifference;                                                                    \
        EXPECT_EQ((actual).countDifferences((expected), (tolerance), (withAlpha), &firstDifference), 0) \
            << firstDifference;                                                                         \
    } while (0)

// Skips the test without Xvfb and fails it when the shared context could not be made.
#define REQUIRE_GL_CONTEXT()                                       \
    do {                                                           \
        GlTestContext* glContext = GlTestContext::get();           \
        if (!glContext)                                            \
            GTEST_SKIP() << "Xvfb is not installed";               \
        ASSERT_TRUE(glContext->isReady()) << glContext->failure(); \
    } while (0)

// A fresh painter and fresh pools over the shared context, and their release.
inline void startPainterAndPools()
{
    delete g_painter;
    g_painter = new Painter(Size(GlTestContext::WIDTH, GlTestContext::HEIGHT), Matrix3());
    g_graphics.setViewport(Size(GlTestContext::WIDTH, GlTestContext::HEIGHT));
    g_drawPool.init(nullptr, nullptr);
}

inline void stopPainterAndPools()
{
    g_drawPool.terminate();
    delete g_painter;
    g_painter = nullptr;
}

// A fresh painter and fresh pools over the shared context, the screen cleared to black.
class GlTest : public ::testing::Test
{
protected:
    static constexpr int WIDTH = GlTestContext::WIDTH;
    static constexpr int HEIGHT = GlTestContext::HEIGHT;

    void SetUp() override
    {
        GlTestContext* context = GlTestContext::get();
        if (!context)
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(context->isReady()) << context->failure();

        g_logger.setOnLog([this](Fw::LogLevel level, std::string_view text, int64_t) {
            if (level >= Fw::LogWarning)
                m_messages.emplace_back(text);
        });
        delete g_painter;
        g_painter = new Painter(Size(WIDTH, HEIGHT), Matrix3());
        g_graphics.setViewport(Size(WIDTH, HEIGHT));
        g_drawPool.init(nullptr, nullptr);
        clearScreen();
    }

    void TearDown() override
    {
        if (!GlTestContext::get() || !g_painter)
            return;
        g_drawPool.terminate();
        g_shaders.clear();
        delete g_painter;
        g_painter = nullptr;
        g_logger.setOnLog(nullptr);
    }

    static void clearScreen()
    {
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, g_painter->getAlphaWriting() ? GL_TRUE : GL_FALSE);
        if (g_painter->getClipRect().isValid())
            glEnable(GL_SCISSOR_TEST);
    }

    static Picture screen() { return Picture::read(WIDTH, HEIGHT); }
    static Picture blackScreen() { return Picture(WIDTH, HEIGHT, { 0, 0, 0, 255 }); }

    // Log notifications go through the logic dispatcher once it is set up.
    const std::vector<std::string>& messages()
    {
        g_dispatcher.poll();
        return m_messages;
    }

    bool logged(std::string_view part)
    {
        for (const auto& message : messages())
            if (message.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> m_messages;
};
